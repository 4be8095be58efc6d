import { cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it } from 'vitest';
import { Menu } from '../../src/shared/menu/Menu';
import { useMenuButton } from '../../src/shared/menu/useMenuButton';

afterEach(cleanup);

function Harness({ chosen, picked, closeOnScroll }: { chosen?: string; picked: string[]; closeOnScroll?: boolean }) {
  const menu = useMenuButton();
  const pick = (name: string) => () => {
    picked.push(name);
    menu.close();
  };
  return (
    <>
      <p>outside</p>
      <div data-testid="pane">
        <button type="button" {...menu.button}>
          things
        </button>
      </div>
      <div data-testid="elsewhere" />
      {menu.open && (
        <Menu trigger={menu.trigger} onClose={menu.close} closeOnScroll={closeOnScroll}>
          <button type="button" role="menuitem" onClick={pick('first')}>
            first
          </button>
          <button type="button" role="menuitem" disabled>
            off
          </button>
          <button type="button" role="menuitemradio" aria-checked={chosen === 'second'} onClick={pick('second')}>
            second
          </button>
          <label>
            <input type="checkbox" aria-label="box" onChange={() => picked.push('box')} />
            box
          </label>
          <button type="button" role="menuitem" onClick={pick('last')}>
            last
          </button>
        </Menu>
      )}
    </>
  );
}

const trigger = () => screen.getByRole('button', { name: 'things' });
const key = (name: string) => () => fireEvent.keyDown(document.activeElement ?? document.body, { key: name });
const STEPS = {
  click: () => fireEvent.click(trigger()),
  focusButton: () => trigger().focus(),
  pressTrigger: () => {
    fireEvent.mouseDown(trigger());
    fireEvent.click(trigger());
  },
  pressOutside: () => fireEvent.mouseDown(screen.getByText('outside')),
  escapeOnDocument: () => fireEvent.keyDown(document, { key: 'Escape' }),
  scrollPage: () => fireEvent.scroll(document),
  scrollPane: () => fireEvent.scroll(screen.getByTestId('pane')),
  scrollElsewhere: () => fireEvent.scroll(screen.getByTestId('elsewhere')),
  down: key('ArrowDown'),
  up: key('ArrowUp'),
  home: key('Home'),
  end: key('End'),
  enter: key('Enter'),
  escape: key('Escape'),
  tab: key('Tab'),
};
type Step = keyof typeof STEPS;

/** The focused control's name: its text, a checkbox's label, or "page" when none has focus. */
function focused(): string {
  const active = document.activeElement as HTMLElement | null;
  if (!active || active === document.body) return 'page';
  return active.getAttribute('aria-label') ?? active.textContent ?? '';
}

describe('Menu', () => {
  it.each<[string, Step[], { open: boolean; focus: string; picked: string[] }, string?]>([
    ['opening focuses the first entry', ['click'], { open: true, focus: 'first', picked: [] }],
    ['opening focuses the chosen entry', ['click'], { open: true, focus: 'second', picked: [] }, 'second'],
    ['ArrowDown on the button opens it', ['focusButton', 'down'], { open: true, focus: 'first', picked: [] }],
    ['ArrowDown passes over a disabled entry', ['click', 'down'], { open: true, focus: 'second', picked: [] }],
    ['ArrowDown reaches a checkbox', ['click', 'down', 'down'], { open: true, focus: 'box', picked: [] }],
    [
      'ArrowDown wraps to the first',
      ['click', 'down', 'down', 'down', 'down'],
      { open: true, focus: 'first', picked: [] },
    ],
    ['ArrowUp wraps to the last', ['click', 'up'], { open: true, focus: 'last', picked: [] }],
    ['End and Home', ['click', 'end', 'up', 'home'], { open: true, focus: 'first', picked: [] }],
    [
      'Enter activates once and focus returns',
      ['click', 'down', 'enter'],
      { open: false, focus: 'things', picked: ['second'] },
    ],
    [
      'Enter toggles a checkbox and keeps it open',
      ['click', 'down', 'down', 'enter'],
      { open: true, focus: 'box', picked: ['box'] },
    ],
    ['Escape closes and focus returns', ['click', 'down', 'escape'], { open: false, focus: 'things', picked: [] }],
    ['Escape anywhere closes', ['click', 'escapeOnDocument'], { open: false, focus: 'things', picked: [] }],
    ['Tab closes', ['click', 'tab'], { open: false, focus: 'things', picked: [] }],
    [
      'a press outside closes and leaves focus alone',
      ['click', 'pressOutside'],
      { open: false, focus: 'page', picked: [] },
    ],
    ['a press on its button closes it once', ['click', 'pressTrigger'], { open: false, focus: 'things', picked: [] }],
    ['a scroll stays open without closeOnScroll', ['click', 'scrollPage'], { open: true, focus: 'first', picked: [] }],
  ])('%s', (_what, steps, expected, chosen) => {
    const picked: string[] = [];
    render(<Harness chosen={chosen} picked={picked} />);
    for (const step of steps) STEPS[step]();
    const menu = screen.queryByRole('menu');
    expect({ open: menu !== null, focus: focused(), picked }).toEqual(expected);
    expect(trigger().getAttribute('aria-expanded')).toBe(String(menu !== null));
    expect(trigger().getAttribute('aria-haspopup')).toBe('menu');
  });

  it.each<[Step, boolean]>([
    ['scrollPage', false],
    ['scrollPane', false],
    ['scrollElsewhere', true],
  ])('with closeOnScroll, after %s it is open: %s', (step, open) => {
    render(<Harness picked={[]} closeOnScroll />);
    STEPS.click();
    STEPS[step]();
    expect(screen.queryByRole('menu') !== null).toBe(open);
  });
});
