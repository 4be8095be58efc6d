import { cleanup, fireEvent, render, screen } from '@testing-library/react';
import { useState } from 'react';
import { afterEach, describe, expect, it } from 'vitest';
import { useOutsideClose } from '../../src/shared/useOutsideClose';

afterEach(cleanup);

function Popover({ escape }: { escape?: boolean }) {
  const [open, setOpen] = useState(true);
  const box = useOutsideClose<HTMLDivElement>(
    open,
    () => setOpen(false),
    escape === undefined ? undefined : { escape },
  );
  return (
    <>
      <p>outside</p>
      <div ref={box}>
        <button type="button">inside</button>
        {open && <span>open list</span>}
      </div>
    </>
  );
}

const pressOn = (text: string) => () => fireEvent.mouseDown(screen.getByText(text));
const key = (name: string) => () => fireEvent.keyDown(document, { key: name });
const isOpen = () => screen.queryByText('open list') !== null;

describe('useOutsideClose', () => {
  it.each([
    ['a press outside', false, undefined, pressOn('outside')],
    ['a press inside', true, undefined, pressOn('inside')],
    ['Escape', false, undefined, key('Escape')],
    ['another key', true, undefined, key('Enter')],
    ['a press outside with Escape off', false, false, pressOn('outside')],
    ['a press inside with Escape off', true, false, pressOn('inside')],
    ['Escape with Escape off', true, false, key('Escape')],
  ])('after %s the pop-over is open: %s', (_what, stillOpen, escape, act) => {
    render(<Popover escape={escape} />);
    expect(isOpen()).toBe(true);
    act();
    expect(isOpen()).toBe(stillOpen);
  });
});
