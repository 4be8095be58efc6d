import { describe, expect, it } from 'vitest';
import { applyServerMessage, type LiveContext } from '../../src/transcript/liveMessages';
import { emptyConversation, resolveLatest, type ConversationState } from '../../src/transcript/conversationState';
import type { TranscriptItem } from '../../src/transcript/types';

function context(overrides: Partial<LiveContext> = {}): LiveContext {
  let n = 0;
  return { locale: 'en', unattended: false, newId: () => `id${++n}`, now: () => 100, ...overrides };
}

function play(
  messages: [string, Record<string, any>?][],
  ctx = context(),
  start: ConversationState = emptyConversation(),
) {
  let state = start;
  const effects: string[] = [];
  for (const [type, data = {}] of messages) {
    const result = applyServerMessage(state, { type, data }, ctx);
    state = result.state;
    effects.push(...result.effects.map((e) => e.kind));
  }
  return { state, effects };
}

const tools = (items: TranscriptItem[]) =>
  items.flatMap((i) => (i.kind === 'tool' ? [[i.id, i.status, i.preview ?? null]] : []));

describe('live session messages', () => {
  it('completes two running tools of one name first in, first out', () => {
    const { state } = play([
      ['tool_proposed', { name: 'read_file', arguments: { path: 'a' } }],
      ['tool_proposed', { name: 'read_file', arguments: { path: 'b' } }],
      ['tool_finished', { name: 'read_file', status: 'ok', result_preview: 'content of a' }],
    ]);
    expect(tools(state.items)).toEqual([
      ['id1', 'ok', 'content of a'],
      ['id2', '…', null],
    ]);
    const done = play(
      [['tool_finished', { name: 'read_file', status: 'denied', reason: 'no' }]],
      context(),
      state,
    ).state;
    expect(tools(done.items)).toEqual([
      ['id1', 'ok', 'content of a'],
      ['id2', 'denied', 'no'],
    ]);
  });

  it('changes nothing for a finished tool that is not running', () => {
    const { state } = play([['tool_finished', { name: 'ghost', status: 'ok' }]]);
    expect(state.items).toEqual([]);
  });

  it('keeps hidden counts and standing rules only when set', () => {
    const { state } = play([
      ['tool_proposed', { name: 'search', arguments: {} }],
      [
        'tool_finished',
        { name: 'search', status: 'ok', display: { hidden_by_filters: 3 }, standing_rule: 'search → web' },
      ],
      ['tool_proposed', { name: 'search', arguments: {} }],
      ['tool_finished', { name: 'search', status: 'ok', display: { hidden_by_filters: 0 }, standing_rule: '' }],
    ]);
    expect(state.items).toEqual([
      { kind: 'tool', id: 'id1', name: 'search', args: {}, status: 'ok', hidden: 3, standingRule: 'search → web' },
      { kind: 'tool', id: 'id2', name: 'search', args: {}, status: 'ok' },
    ]);
  });

  it.each([
    ['write_file', ['railRefresh']],
    ['browser_click', ['railRefresh']],
    ['read_file', []],
  ])('a finished %s asks the rail to refresh: %j', (name, expected) => {
    expect(
      play([
        ['tool_proposed', { name }],
        ['tool_finished', { name, status: 'ok' }],
      ]).effects,
    ).toEqual(expected);
  });

  it('streams an answer and turns it into an item with usage', () => {
    const { state } = play([
      ['turn_start', { input: 'hi' }],
      ['reasoning_delta', { text: 'think ' }],
      ['reasoning_delta', { text: 'more' }],
      ['assistant_delta', { text: 'Hel' }],
      ['assistant_delta', { text: 'lo' }],
    ]);
    expect([state.running, state.streamingText, state.streamingReasoning]).toEqual([true, 'Hello', 'think more']);
    const done = play(
      [['assistant_message', { text: 'Hello', usage: { model: 'm', input: 5, output: 2 } }], ['turn_done']],
      context(),
      state,
    );
    expect(done.state.items.at(-1)).toEqual({ kind: 'assistant', text: 'Hello', ts: 100, reasoning: 'think more' });
    expect([
      done.state.running,
      done.state.streamingText,
      done.state.streamingReasoning,
      done.state.usage.context,
    ]).toEqual([false, '', '', 5]);
    expect(done.effects).toEqual(['railRefresh', 'turnDone']);
  });

  it('does not echo the page’s own user message twice, and shows the display text', () => {
    const sent = { ...emptyConversation(), items: [{ kind: 'user', text: 'hello' } as TranscriptItem] };
    expect(play([['turn_start', { input: 'hello' }]], context(), sent).state.items).toHaveLength(1);
    expect(play([['turn_start', { input: 'raw', display: '/skill raw' }]]).state.items).toEqual([
      { kind: 'user', text: '/skill raw', ts: 100 },
    ]);
  });

  it('adds a connector message once per source', () => {
    const source = { connector: 'slack', ts: 7, text: 'yo' };
    const { state } = play([
      ['turn_start', { source }],
      ['turn_start', { source }],
      ['turn_start', { source: { ...source, ts: 8 } }],
    ]);
    expect(state.items.map((i) => i.kind)).toEqual(['connector', 'connector']);
  });

  it.each([
    ['interrupted', {}, { kind: 'notice', tone: 'warn', text: 'Interrupted.' }],
    ['error', { error: 'boom' }, { kind: 'notice', tone: 'warn', text: 'Error: boom', retriable: true }],
    ['error', {}, { kind: 'notice', tone: 'warn', text: 'Error: unknown', retriable: true }],
  ])('flushes the partial answer before %s', (type, data, notice) => {
    const { state } = play([
      ['assistant_delta', { text: 'half an' }],
      [type, data],
    ]);
    expect(state.items).toEqual([{ kind: 'assistant', text: 'half an', ts: 100 }, notice]);
    expect(state.streamingText).toBe('');
  });

  it.each([
    [['turn_end', { status: 'max_iterations_exceeded' }], 'Stopped: maximum iterations reached.'],
    [['model_changed', { model: 'm2' }], 'Model switched to m2'],
    [['model_changed', {}], 'Model switched'],
    [['compacted', {}], 'Context compacted'],
    [['input_rejected', {}], 'That message was rejected.'],
  ])('%j adds the notice %s', (message, text) => {
    expect(
      play([message as [string, Record<string, any>]]).state.items.map((i) => (i.kind === 'notice' ? i.text : i.kind)),
    ).toEqual([text]);
  });

  it('ignores a normal turn end and unknown types', () => {
    expect(
      play([
        ['turn_end', { status: 'completed' }],
        ['mystery', {}],
      ]).state,
    ).toEqual(emptyConversation());
  });

  it('holds compacting until any other message', () => {
    const compacting = play([['compacting']]).state;
    expect(compacting.compacting).toBe(true);
    expect(play([['compacting']], context(), compacting).state.compacting).toBe(true);
    expect(play([['assistant_delta', { text: 'x' }]], context(), compacting).state.compacting).toBe(false);
  });

  it('drops approvals, folder and plan requests while unattended but always records questions', () => {
    const messages: [string, Record<string, any>][] = [
      ['permission_required', { name: 'run_shell', arguments: { command: 'ls' }, reason: 'r', category: 'shell' }],
      ['directory_requested', { path: '/p', writable: 1 }],
      ['plan_proposed', { plan: '1. go' }],
      ['question_requested', { question: 'Why?', allow_text: false }],
    ];
    expect(play(messages, context({ unattended: true })).state.items.map((i) => i.kind)).toEqual(['question']);
    const attended = play(messages).state.items;
    expect(attended).toEqual([
      { kind: 'approval', name: 'run_shell', args: { command: 'ls' }, reason: 'r', category: 'shell' },
      { kind: 'dirreq', reason: '', path: '/p', writable: true },
      { kind: 'planreq', plan: '1. go' },
      { kind: 'question', question: 'Why?', options: [], allow_text: false, multi: false, header: '', questions: [] },
    ]);
  });

  it('reads a todo list into the plan and records memory notes', () => {
    const { state, effects } = play([
      [
        'tool_proposed',
        {
          name: 'todo_write',
          arguments: { todos: [{ content: 'a', status: 'completed' }, { content: 'b', status: 'odd' }, 'c'] },
        },
      ],
      ['memory_saved', { id: '4', summary: 'likes tea', previous: 'likes coffee' }],
    ]);
    expect(state.plan).toEqual([
      { content: 'a', status: 'done' },
      { content: 'b', status: 'pending' },
      { content: 'c', status: 'pending' },
    ]);
    expect(state.items.at(-1)).toEqual({ kind: 'memory', id: 4, text: 'likes tea', previous: 'likes coffee' });
    expect(effects).toEqual(['memoryChanged']);
  });

  it('reports ready details for the shell', () => {
    const ready = applyServerMessage(
      emptyConversation(),
      {
        type: 'ready',
        data: { model: 'm', mode: 'auto', workspace: '/w', command_trust: { required: true, workspace: '/w' } },
      },
      context(),
    );
    expect(ready.effects).toEqual([
      { kind: 'ready', model: 'm', mode: 'auto', trust: { required: true, workspace: '/w' }, workspace: '/w' },
    ]);
    const quiet = applyServerMessage(
      emptyConversation(),
      { type: 'ready', data: { command_trust: { required: false } } },
      context(),
    );
    expect(quiet.effects).toEqual([{ kind: 'ready' }]);
  });
});

describe('resolveLatest', () => {
  it('marks the newest open item of the kind and nothing else', () => {
    const items: TranscriptItem[] = [
      { kind: 'planreq', plan: 'one' },
      { kind: 'planreq', plan: 'two', resolved: 'approved' },
      { kind: 'notice', tone: 'info', text: 'n' },
    ];
    expect(resolveLatest(items, 'planreq', 'rejected')[0]).toEqual({
      kind: 'planreq',
      plan: 'one',
      resolved: 'rejected',
    });
    expect(resolveLatest(items, 'question', 'x')).toBe(items);
  });
});
