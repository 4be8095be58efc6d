import { cleanup, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it } from 'vitest';
import { DataTable } from '../../src/viewer/table/DataTable';
import { ProgressSection } from '../../src/rail/ProgressSection';

afterEach(cleanup);

describe('DataTable', () => {
  it('draws the header and the first 500 of 1,200 body rows with a note', () => {
    const rows = [['n'], ...Array.from({ length: 1200 }, (_, i) => [i])];
    const { container } = render(<DataTable rows={rows} />);
    expect(container.querySelectorAll('thead th')).toHaveLength(1);
    expect(container.querySelectorAll('tbody tr')).toHaveLength(500);
    expect(container.querySelector('.artifact-note')?.textContent).toBe(' Showing first 500 of 1200 rows.');
  });

  it('shows missing cells as empty text and no note for a short table', () => {
    const { container } = render(
      <DataTable
        rows={[
          ['a', 'b'],
          [null, undefined],
        ]}
      />,
    );
    expect([...container.querySelectorAll('tbody td')].map((td) => td.textContent)).toEqual(['', '']);
    expect(container.querySelector('.artifact-note')).toBeNull();
  });
});

describe('ProgressSection', () => {
  const plan = [
    { content: 'Read', status: 'done' },
    { content: 'Write', status: 'in_progress' },
  ];
  it.each([
    [plan, true, 0, 'Working…'],
    [plan, true, 1, '1 tool call so far.'],
    [plan, true, 3, '3 tool calls so far.'],
    [[], true, 0, 'Working on this task.'],
    [[], true, 1, 'Working on this task with 1 tool call so far.'],
    [[], true, 2, 'Working on this task with 2 tool calls so far.'],
    [
      [],
      false,
      5,
      'For longer multi-step tasks, progress will appear here while Tenvora plans, uses tools, waits for approval, and produces artifacts.',
    ],
  ])('plan of %#: running %s with %s calls', (todo, running, count, line) => {
    render(<ProgressSection todo={todo} running={running} toolCount={count} />);
    expect(screen.getByText(line)).toBeTruthy();
  });

  it('marks done entries and leaves the line out when idle with a plan', () => {
    const { container } = render(<ProgressSection todo={plan} running={false} toolCount={2} />);
    expect(container.querySelector('.todo-done .todo-mark svg')?.getAttribute('data-icon')).toBe('check');
    expect(container.querySelectorAll('p')).toHaveLength(0);
  });
});
