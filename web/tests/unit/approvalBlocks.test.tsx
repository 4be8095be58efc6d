import { cleanup, fireEvent, render } from '@testing-library/react';
import { afterEach, describe, expect, it } from 'vitest';
import { PreviewBlock } from '../../src/shared/tools/PreviewBlock';
import { QuotedMessage } from '../../src/shared/tools/QuotedMessage';
import { SkillSummary } from '../../src/shared/tools/SkillSummary';

afterEach(cleanup);

describe('PreviewBlock', () => {
  it('collapses a six-line text and toggles between all lines and less', () => {
    const view = render(<PreviewBlock text={'1\n2\n3\n4\n5\n6'} />);
    expect(view.container.querySelector('pre')!.textContent).toBe('1\n2\n3\n4\n5');
    fireEvent.click(view.getByText('show all 6 lines'));
    expect(view.container.querySelector('pre')!.textContent).toBe('1\n2\n3\n4\n5\n6');
    fireEvent.click(view.getByText('show less'));
    expect(view.container.querySelector('pre')!.textContent).toBe('1\n2\n3\n4\n5');
  });

  it('offers the full message for one long line and no toggle for a short text', () => {
    const long = render(<PreviewBlock text={'z'.repeat(500)} prose />);
    expect(long.getByText('show the full message')).toBeTruthy();
    expect(long.container.querySelector('.preview-block.prose')).not.toBeNull();
    cleanup();
    const short = render(<PreviewBlock text="ok" />);
    expect(short.container.querySelector('button')).toBeNull();
  });
});

describe('QuotedMessage', () => {
  it.each([
    ['Ship it', 'Ann', 'Ann: “Ship it”'],
    ['Ship it', undefined, '“Ship it”'],
  ])('quotes %j with label %j on one line', (text, label, expected) => {
    const view = render(<QuotedMessage text={text} label={label} />);
    expect(view.container.textContent).toBe(expected);
  });

  it('shows a long or multi-line text as a prose preview', () => {
    const view = render(<QuotedMessage text={'line one\nline two'} label="Ann" />);
    expect(view.container.querySelector('.preview-block.prose')).not.toBeNull();
    cleanup();
    const long = render(<QuotedMessage text={'w'.repeat(221)} />);
    expect(long.container.querySelector('.preview-block.prose')).not.toBeNull();
  });
});

describe('SkillSummary', () => {
  it('lists the description, instructions, file names and the footer', () => {
    const view = render(
      <SkillSummary
        args={{ description: 'Weekly digest', instructions: 'Collect notes', files: ['a/b/notes.md', 'c\\d\\e.txt'] }}
      />,
    );
    expect(view.getByText('Weekly digest')).toBeTruthy();
    expect(view.getByText('Collect notes')).toBeTruthy();
    expect([...view.container.querySelectorAll('.file-chip')].map((c) => c.textContent)).toEqual(['notes.md', 'e.txt']);
    expect(
      view.getByText('Approving adds it to your skills on this computer — usable in every conversation from then on.'),
    ).toBeTruthy();
  });
});
