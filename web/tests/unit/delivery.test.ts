import { describe, expect, it } from 'vitest';
import { resolveLatest } from '../../src/transcript/conversationState';
import { markDelivered, markQueuedAgain, markUnsent, mergeAfterReconnect } from '../../src/transcript/delivery';
import type { TranscriptItem } from '../../src/transcript/types';

const user = (text: string, extra: Record<string, unknown> = {}): TranscriptItem => ({ kind: 'user', text, ...extra });
const answer = (text: string): TranscriptItem => ({ kind: 'assistant', text });
const tool = (id: string): TranscriptItem => ({ kind: 'tool', id, name: 'read_file', args: {}, status: 'ok' });
const question = (extra: Record<string, unknown> = {}): TranscriptItem =>
  ({
    kind: 'question',
    question: 'Which?',
    options: ['A', 'B'],
    allow_text: true,
    multi: false,
    header: '',
    questions: [],
    ...extra,
  }) as TranscriptItem;

describe('delivery marks', () => {
  it('clears the marks of the messages that went out and leaves the others', () => {
    const items = [user('a', { sendId: '1', delivery: 'queued' }), user('b', { sendId: '2', delivery: 'queued' })];
    expect(markDelivered(items, ['1'])).toEqual([user('a'), user('b', { sendId: '2', delivery: 'queued' })]);
    expect(markDelivered(items, [])).toBe(items);
    expect(markDelivered(items, ['9'])).toBe(items);
  });

  it('moves a message that waited behind what arrived meanwhile; an answer stays in place', () => {
    const asked = question({ resolved: 'A', sendId: '2', delivery: 'queued' });
    const items = [user('go'), user('next', { sendId: '1', delivery: 'queued' }), asked, answer('turn output')];
    expect(markDelivered(items, ['1', '2'])).toEqual([
      user('go'),
      question({ resolved: 'A' }),
      answer('turn output'),
      user('next'),
    ]);
  });

  it('marks a message unsent in place and reopens a prompt keeping the answer given', () => {
    const asked = resolveLatest([user('go'), question()], 'question', 'B', '7');
    expect(asked[1]).toMatchObject({ resolved: 'B', sendId: '7', delivery: 'queued' });
    const items = [user('hi', { sendId: '3', delivery: 'queued' }), ...asked];
    const after = markUnsent(items, ['3', '7']);
    expect(after[0]).toEqual(user('hi', { sendId: '3', delivery: 'unsent' }));
    expect(after[1]).toEqual(user('go'));
    expect(after[2]).toEqual(question({ unsent: 'B' }));
    // Answered again, the reopened prompt drops the note and records the new answer.
    expect(resolveLatest(after, 'question', 'A')[2]).toEqual(question({ resolved: 'A' }));
  });

  it('puts an unsent message back in the queue under its new id', () => {
    const items = [user('hi', { sendId: '3', delivery: 'unsent' })];
    expect(markQueuedAgain(items, '3', '4')).toEqual([user('hi', { sendId: '4', delivery: 'queued' })]);
  });
});

describe('mergeAfterReconnect', () => {
  const memory: TranscriptItem = { kind: 'memory', id: 1, text: 'likes tea' };
  const liveNotice: TranscriptItem = { kind: 'notice', tone: 'info', text: 'Context compacted' };

  it.each<[string, TranscriptItem[], TranscriptItem[], TranscriptItem[]]>([
    [
      'takes what the agent did meanwhile from history',
      [user('go'), tool('t1')],
      [user('go'), tool('t1'), tool('t2'), answer('done')],
      [user('go'), tool('t1'), tool('t2'), answer('done')],
    ],
    [
      'keeps prompts and memory notes after as many stored items as before',
      [user('go'), question({ resolved: 'A' }), tool('t1'), memory],
      [user('go'), tool('t1'), answer('done')],
      [user('go'), question({ resolved: 'A' }), tool('t1'), memory, answer('done')],
    ],
    [
      'keeps messages still waiting at the end',
      [user('go'), user('later', { sendId: '5', delivery: 'queued' })],
      [user('go'), answer('done')],
      [user('go'), answer('done'), user('later', { sendId: '5', delivery: 'queued' })],
    ],
    [
      'takes notices from history only',
      [user('go'), liveNotice],
      [user('go'), { kind: 'notice', tone: 'info', text: 'Context compacted — earlier turns were summarized' }],
      [user('go'), { kind: 'notice', tone: 'info', text: 'Context compacted — earlier turns were summarized' }],
    ],
    [
      'keeps an open prompt when history is shorter than the page',
      [user('go'), tool('t1'), question()],
      [user('go')],
      [user('go'), question()],
    ],
  ])('%s', (_name, current, stored, expected) => {
    expect(mergeAfterReconnect(current, stored)).toEqual(expected);
  });
});
