import { cleanup, fireEvent, render, waitFor } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { InboxCard } from '../../src/cards/InboxCard';
import { QuestionCard } from '../../src/cards/QuestionCard';
import { answerKeys, questionSpecs } from '../../src/cards/questionSpecs';

afterEach(cleanup);

const question = (fields: Record<string, unknown>) => ({ id: 'q1', kind: 'question', title: 'Pick one', ...fields });
const click = (view: ReturnType<typeof render>, text: string) => fireEvent.click(view.getByText(text));

describe('question specs', () => {
  it('reads options as text or objects and a set from its entries', () => {
    expect(
      questionSpecs(
        question({ options: ['A', { label: 'B', description: 'd', recommended: 1, preview: 'p' }], allow_text: false }),
      ),
    ).toEqual([
      {
        question: 'Pick one',
        header: '',
        options: [
          { label: 'A', description: '', recommended: false, preview: '' },
          { label: 'B', description: 'd', recommended: true, preview: 'p' },
        ],
        allowText: false,
        multi: false,
      },
    ]);
    expect(questionSpecs(question({ questions: [{ question: 'x', header: 'H', multi: true }] }))[0]).toMatchObject({
      question: 'x',
      header: 'H',
      multi: true,
      allowText: true,
    });
  });

  it.each([
    [
      [{ header: 'Scope' }, { header: 'Depth' }],
      ['Scope', 'Depth'],
    ],
    [
      [
        { header: '', question: 'Why?' },
        { header: '', question: 'Why?' },
      ],
      ['Why?', 'Why? (2)'],
    ],
    [
      [{ header: 'Same' }, { header: 'Same' }, { header: 'Same' }],
      ['Same', 'Same (2)', 'Same (3)'],
    ],
  ])('keys answers by position so equal labels never collide: %j', (entries, keys) => {
    const specs = entries.map((e) => ({ question: '', options: [], allowText: true, multi: false, ...e }));
    expect(answerKeys(specs)).toEqual(keys);
  });
});

describe('QuestionCard', () => {
  it('answers a single choice at once and still offers free text', () => {
    const onResolve = vi.fn();
    const view = render(<QuestionCard item={question({ options: ['A', 'B'] })} onResolve={onResolve} />);
    expect(view.container.querySelector('.question-text input')).not.toBeNull();
    click(view, 'B');
    expect(onResolve).toHaveBeenCalledWith('q1', 'B');
  });

  it('joins multiple choices in the order they were pressed', () => {
    const onResolve = vi.fn();
    const view = render(
      <QuestionCard
        item={question({ options: ['A', 'B', 'C'], multi: true, allow_text: false })}
        onResolve={onResolve}
      />,
    );
    const send = () => view.container.querySelector('.question-send-multi') as HTMLButtonElement;
    expect(send().disabled).toBe(true);
    click(view, 'B');
    click(view, 'A');
    expect(send().textContent).toBe('Send (2)');
    fireEvent.click(send());
    expect(onResolve).toHaveBeenCalledWith('q1', 'B, A');
  });

  it('shows the free-text field for a question without options even when text is off', () => {
    const onResolve = vi.fn();
    const view = render(<QuestionCard item={question({ allow_text: false })} onResolve={onResolve} />);
    const input = view.container.querySelector('.question-text input') as HTMLInputElement;
    fireEvent.change(input, { target: { value: '  ' } });
    fireEvent.keyDown(input, { key: 'Enter' });
    expect(onResolve).not.toHaveBeenCalled();
    fireEvent.change(input, { target: { value: ' my answer ' } });
    fireEvent.keyDown(input, { key: 'Enter' });
    expect(onResolve).toHaveBeenCalledWith('q1', ' my answer ');
  });

  it('steps through a set, goes back, replaces an answer and resolves with the JSON of all', () => {
    const onResolve = vi.fn();
    const set = question({
      questions: [
        { question: 'Cover what?', header: 'Scope', options: ['Repo', 'Folder'] },
        { question: 'How deep?', header: 'Depth', options: ['Shallow', 'Deep'] },
      ],
    });
    const view = render(<QuestionCard item={set} onResolve={onResolve} />);
    const head = () => view.container.querySelector('.question-head')!.textContent;
    expect(head()).toBe('Scope · 1 of 2 · Depth ›');
    click(view, 'Repo');
    expect(head()).toBe('‹Depth · 2 of 2');
    fireEvent.click(view.getByTitle('Previous question'));
    click(view, 'Folder');
    click(view, 'Deep');
    expect(onResolve).toHaveBeenCalledTimes(1);
    expect(onResolve).toHaveBeenCalledWith('q1', '{"Scope":"Folder","Depth":"Deep"}');
  });

  it('keeps both answers of two questions with the same header', () => {
    const onResolve = vi.fn();
    const set = question({
      questions: [
        { question: 'One?', header: 'Pick', options: ['x'] },
        { question: 'Two?', header: 'Pick', options: ['y'] },
      ],
    });
    const view = render(<QuestionCard item={set} onResolve={onResolve} />);
    click(view, 'x');
    click(view, 'y');
    expect(JSON.parse(onResolve.mock.calls[0][1])).toEqual({ Pick: 'x', 'Pick (2)': 'y' });
  });

  it('stays open and says so when the answer could not be sent', async () => {
    const view = render(<QuestionCard item={question({ options: ['Go'] })} onResolve={() => false} />);
    click(view, 'Go');
    await waitFor(() => expect(view.getByRole('alert').textContent).toMatch(/could not be sent/));
    expect(view.getByText('Go')).toBeTruthy();
  });
});

describe('InboxCard', () => {
  it('offers approve and deny for an approval without a tool', () => {
    const onResolve = vi.fn();
    const view = render(<InboxCard item={{ id: 'i1', kind: 'approval', title: 'May I?' }} onResolve={onResolve} />);
    expect(view.getByText('Approval')).toBeTruthy();
    expect(view.getByText('May I?')).toBeTruthy();
    click(view, 'Deny');
    click(view, 'Approve');
    expect(onResolve.mock.calls).toEqual([
      ['i1', 'deny'],
      ['i1', 'allow'],
    ]);
  });

  it('offers “Allow every time” for an automation’s approval with a standing target', () => {
    const onResolve = vi.fn();
    const data = {
      tool: 'send_message',
      arguments: { target: 'slack:#eng', text: 'hi' },
      task_id: 't1',
      standing_target: 'slack:#eng',
      task_title: 'Brief',
    };
    const view = render(<InboxCard item={{ id: 'i2', kind: 'approval', data }} onResolve={onResolve} />);
    const every = view.getByText('Allow every time');
    expect(every.getAttribute('title')).toBe(
      'Always allow send_message → slack:#eng for “Brief” — revoke any time on its Automations page',
    );
    fireEvent.click(every);
    expect(onResolve).toHaveBeenCalledWith('i2', 'always_task');
  });

  it.each([
    [
      { kind: 'directory', data: { path: '/p', writable: true } },
      'Grant',
      '{"granted":true,"path":"/p","writable":true}',
    ],
    [{ kind: 'directory', data: { path: '/p' } }, 'Deny', '{"granted":false}'],
    [{ kind: 'plan', body: '1. go' }, 'Approve', '{"approved":true,"mode":"interactive"}'],
    [{ kind: 'plan' }, 'Reject', '{"approved":false,"feedback":""}'],
    [{ kind: 'notification', title: 'Done' }, 'Dismiss', 'seen'],
  ])('resolves %j with %s as %s', (fields, button, resolution) => {
    const onResolve = vi.fn();
    const view = render(<InboxCard item={{ id: 'i3', ...fields }} onResolve={onResolve} />);
    click(view, button);
    expect(onResolve).toHaveBeenCalledWith('i3', resolution);
  });

  it('disables Grant with a note when no folder was suggested', () => {
    const view = render(<InboxCard item={{ id: 'i4', kind: 'directory', data: {} }} onResolve={vi.fn()} />);
    const grant = view.getByText('Grant (No folder was suggested)') as HTMLButtonElement;
    expect(grant.disabled).toBe(true);
    expect(grant.title).toBe('No folder was suggested');
  });
});
