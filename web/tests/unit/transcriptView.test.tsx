import { cleanup, fireEvent, render } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { TranscriptView } from '../../src/transcript/TranscriptView';
import { emptyConversation, type ConversationState } from '../../src/transcript/conversationState';
import type { TranscriptItem } from '../../src/transcript/types';

afterEach(cleanup);

const words = (n: number) => Array.from({ length: n }, (_, i) => `w${i}`).join(' ');
const tool = (name: string, status = 'ok', extra: Record<string, unknown> = {}): TranscriptItem => ({
  kind: 'tool',
  id: name,
  name,
  args: {},
  status,
  ...extra,
});

function draw(state: Partial<ConversationState>, handlers: { onRetry?: () => void; onUndoMemory?: () => void } = {}) {
  return render(
    <TranscriptView
      state={{ ...emptyConversation(), ...state }}
      sessionId="s"
      followKey={0}
      onRetry={handlers.onRetry ?? vi.fn()}
      onUndoMemory={handlers.onUndoMemory ?? vi.fn()}
    />,
  );
}

describe('the live turn', () => {
  const items: TranscriptItem[] = [{ kind: 'user', text: 'go' }, tool('read_file', '…')];

  it('keeps 39 streamed words in the live step group and moves the 40th into an answer bubble', () => {
    const quiet = draw({ items, running: true, streamingText: words(39) });
    expect(quiet.container.querySelector('.step-tail')!.textContent).toBe(`· ${words(39)}`);
    expect(quiet.container.querySelector('[data-kind="live-answer"]')).toBeNull();
    fireEvent.click(quiet.container.querySelector('.step-summary')!);
    expect(quiet.container.querySelector('.step-stream')!.textContent).toContain('w38');
    cleanup();
    const answer = draw({ items, running: true, streamingText: words(40) });
    expect(answer.container.querySelector('[data-kind="live-answer"]')!.textContent).toContain('w39▍');
    expect(answer.container.querySelector('.step-tail')).toBeNull();
  });

  it('holds text after the user’s message and waits, then shows it once the turn ended', () => {
    const held = draw({ items: [{ kind: 'user', text: 'go' }], running: true, streamingText: 'Hello there' });
    expect(held.getByText('Waiting for agent…')).toBeTruthy();
    expect(held.container.textContent).not.toContain('Hello there');
    cleanup();
    const ended = draw({ items: [{ kind: 'user', text: 'go' }], running: false, streamingText: 'Hello there' });
    expect(ended.container.querySelector('[data-kind="live-answer"]')!.textContent).toContain('Hello there');
  });

  it('says the context is being compacted instead of waiting', () => {
    const view = draw({ items: [{ kind: 'user', text: 'go' }], running: true, compacting: true });
    expect(view.getByText('Compacting context…')).toBeTruthy();
    expect(view.queryByText('Waiting for agent…')).toBeNull();
  });
});

describe('step groups', () => {
  it('summarises steps, declines and hidden results and attaches decisions', () => {
    const view = draw({
      items: [
        { kind: 'user', text: 'go' },
        tool('write_file', 'ok', { hidden: 2 }),
        { kind: 'approval', name: 'write_file', args: {}, reason: '', category: '', resolved: 'always_tool' },
        {
          kind: 'approval',
          name: 'run_shell',
          args: { command: 'rm -rf x' },
          reason: '',
          category: '',
          resolved: 'deny',
        },
        tool('run_shell', 'denied'),
        { kind: 'assistant', text: 'Stopped.' },
      ],
    });
    expect(view.container.querySelector('.step-summary')!.textContent).toBe(
      '›3 steps · 1 declined · 2 hidden by your filters',
    );
    fireEvent.click(view.container.querySelector('.step-summary')!);
    const rows = [...view.container.querySelectorAll('.step-row')];
    expect(rows.map((r) => r.classList.contains('ask'))).toEqual([false, true, false]);
    expect(rows[0].querySelector('.decision')!.getAttribute('title')).toBe('approved · always tool');
    expect(rows[1].textContent).toContain('✕ declined');
    expect(rows[2].querySelector('.step-failure')!.textContent).toBe('denied');
    expect(view.container.querySelector('.bubble.assistant')!.textContent).toContain('Stopped.');
  });

  it('cuts a long preview in the raw view', () => {
    const view = draw({ items: [tool('read_file', 'ok', { args: { path: 'a' }, preview: 'x'.repeat(1600) })] });
    fireEvent.click(view.container.querySelector('.step-summary')!);
    fireEvent.click(view.getByText('raw'));
    expect(view.container.querySelector('.raw-box')!.textContent).toBe(`read_file  path=a\n→ ${'x'.repeat(1500)}\n…`);
  });
});

describe('standalone items', () => {
  it('offers Retry on the trailing error only while no turn runs', () => {
    const onRetry = vi.fn();
    const items: TranscriptItem[] = [
      { kind: 'notice', tone: 'warn', text: 'Error: x', retriable: true },
      { kind: 'notice', tone: 'info', text: 'Context compacted' },
    ];
    fireEvent.click(draw({ items }, { onRetry }).getByText('Retry'));
    expect(onRetry).toHaveBeenCalledTimes(1);
    cleanup();
    expect(draw({ items, running: true }).queryByText('Retry')).toBeNull();
  });

  it.each([
    [{ text: 'tea' }, "I'll remember that — teaUndo"],
    [{ text: 'tea', previous: 'coffee' }, "I've updated what I remember — teaUndo"],
    [{ text: 'tea', undone: true }, 'Okay — forgotten.'],
    [{ text: 'tea', previous: 'coffee', undone: true }, 'Okay — put back the way it was.'],
  ])('draws the memory note %j', (fields, text) => {
    const view = draw({ items: [{ kind: 'memory', id: 1, ...fields }] });
    expect(view.container.querySelector('[data-kind="memory"]')!.textContent).toBe(text);
  });

  it('cuts a long user text and expands it', () => {
    const view = draw({ items: [{ kind: 'user', text: `${'a'.repeat(1199)}  ${'b'.repeat(50)}` }] });
    expect(view.container.querySelector('.user-text')!.textContent).toBe(`${'a'.repeat(1199)}…`);
    fireEvent.click(view.getByText('more…'));
    expect(view.container.querySelector('.user-text')!.textContent).toHaveLength(1251);
  });

  it('does not draw open prompts; an answered question leaves a record of its answer', () => {
    const question: TranscriptItem & { kind: 'question' } = {
      kind: 'question',
      question: 'Why?',
      options: [],
      allow_text: true,
      multi: false,
      header: '',
      questions: [],
    };
    const open = draw({ items: [question, { kind: 'planreq', plan: 'secret plan' }] });
    expect(open.container.textContent).not.toMatch(/Why\?|secret plan/);
    cleanup();
    const answered = draw({
      items: [
        { ...question, resolved: 'because' },
        { ...question, question: 'Which?', resolved: JSON.stringify({ Scope: 'all', Depth: 'deep' }) },
      ],
    });
    expect([...answered.container.querySelectorAll('.question-record')].map((e) => e.textContent)).toEqual([
      'Why? Answered: because',
      'Which? Answered: Scope: all · Depth: deep',
    ]);
  });
});
