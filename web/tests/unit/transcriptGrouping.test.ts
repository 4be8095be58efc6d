import { describe, expect, it } from 'vitest';
import { groupItems, retryNoticeIndex, stepEntries, type Block } from '../../src/transcript/grouping';
import { streamPlacement } from '../../src/transcript/streamPlacement';
import type { TranscriptItem } from '../../src/transcript/types';

const user = (text = 'u'): TranscriptItem => ({ kind: 'user', text });
const say = (text = 'a'): TranscriptItem => ({ kind: 'assistant', text });
const tool = (name = 't', status = 'ok', id = name): TranscriptItem => ({ kind: 'tool', id, name, args: {}, status });
const approval = (name: string, resolved?: string): TranscriptItem => ({
  kind: 'approval',
  name,
  args: {},
  reason: '',
  category: '',
  ...(resolved ? { resolved } : {}),
});
const info = (text = 'i'): TranscriptItem => ({ kind: 'notice', tone: 'info', text });
const warn = (retriable = false): TranscriptItem => ({
  kind: 'notice',
  tone: 'warn',
  text: 'w',
  ...(retriable ? { retriable } : {}),
});
const question = (resolved?: string): TranscriptItem => ({
  kind: 'question',
  question: 'q',
  options: [],
  allow_text: true,
  multi: false,
  header: '',
  questions: [],
  ...(resolved ? { resolved } : {}),
});

const shape = (blocks: Block[]) =>
  blocks.map((b) =>
    b.kind === 'steps' ? `steps(${b.items.map((i) => i.kind[0]).join('')}${b.live ? ',live' : ''})` : b.item.kind,
  );

describe('groupItems', () => {
  it.each<[string, TranscriptItem[], boolean, string[]]>([
    [
      'a finished turn: tools grouped, final answers as bubbles',
      [user(), say(), tool(), say('x'), say('y')],
      false,
      ['user', 'steps(at)', 'assistant', 'assistant'],
    ],
    [
      'a running turn keeps its answers inside the live group',
      [user(), tool(), say('x')],
      true,
      ['user', 'steps(ta,live)'],
    ],
    ['answers alone stay bubbles', [user(), say(), say()], false, ['user', 'assistant', 'assistant']],
    ['answers alone stay bubbles while running', [user(), say()], true, ['user', 'assistant']],
    ['open prompts are skipped without closing the group', [tool(), approval('t'), tool()], true, ['steps(tt,live)']],
    ['an answered approval joins the group', [tool('t'), approval('t', 'once')], false, ['steps(ta)']],
    [
      'an answered question closes the group',
      [tool(), question('yes'), tool()],
      false,
      ['steps(t)', 'question', 'steps(t)'],
    ],
    ['only the last group is live', [tool(), info(), tool()], true, ['steps(t)', 'notice', 'steps(t,live)']],
  ])('%s', (_name, items, running, expected) => {
    expect(shape(groupItems(items, running))).toEqual(expected);
  });

  it('keeps each standalone item’s index in the list', () => {
    const blocks = groupItems([user(), tool(), say('final')], false);
    expect(blocks.map((b) => (b.kind === 'item' ? b.index : `g${b.first}`))).toEqual([0, 'g1', 2]);
  });
});

describe('stepEntries', () => {
  const kinds = (items: TranscriptItem[]) =>
    stepEntries(items).map((e) =>
      e.kind === 'step'
        ? `step:${e.tool.id}${e.approval ? `+${e.approval.resolved}` : ''}`
        : e.kind === 'ask'
          ? `ask:${e.approval.resolved}`
          : `say:${e.text}`,
    );

  it.each<[string, TranscriptItem[], string[]]>([
    ['narration with text only', [say(''), say('go'), tool('a')], ['say:go', 'step:a']],
    [
      'an allowed approval attaches to the nearest step of its tool',
      [tool('w', 'ok', 'w1'), say('x'), approval('w', 'once'), tool('w', 'ok', 'w2')],
      ['step:w1', 'say:x', 'step:w2+once'],
    ],
    [
      'a tie goes to the earlier step',
      [tool('w', 'ok', 'w1'), approval('w', 'always_tool'), tool('w', 'ok', 'w2')],
      ['step:w1+always_tool', 'step:w2'],
    ],
    [
      'a denied approval is asked on its own even with a step of its tool',
      [approval('w', 'deny'), tool('w')],
      ['ask:deny', 'step:w'],
    ],
    [
      'an approval without a step of its tool is an ask at its place',
      [tool('a'), tool('b'), approval('c', 'once'), say('end')],
      ['step:a', 'step:b', 'ask:once', 'say:end'],
    ],
  ])('%s', (_name, items, expected) => {
    expect(kinds(items)).toEqual(expected);
  });
});

describe('retryNoticeIndex', () => {
  it.each<[string, TranscriptItem[], number]>([
    ['an error followed only by info notices', [user(), warn(true), info(), info()], 1],
    ['an error followed by another item', [warn(true), user()], -1],
    ['a warn notice that is not retriable stops the walk', [warn(true), warn()], -1],
    ['no notice at the end', [user()], -1],
  ])('%s', (_name, items, expected) => {
    expect(retryNoticeIndex(items)).toBe(expected);
  });
});

describe('streamPlacement', () => {
  const words = (n: number) => Array.from({ length: n }, (_, i) => `w${i}`).join(' ');
  it.each<[string, string, TranscriptItem[], boolean, string]>([
    ['no text', '', [tool()], true, 'none'],
    ['39 words after a tool while running', words(39), [user(), tool()], true, 'quiet'],
    ['the 40th word moves it to its own answer', words(40), [user(), tool()], true, 'answer'],
    ['runs of white space count once', `a   b\n\n c`, [user(), tool()], true, 'quiet'],
    ['after the user’s message it is held', 'hi', [user()], true, 'hold'],
    ['notices are skipped when walking back', 'hi', [user(), tool(), info()], true, 'quiet'],
    ['a connector message holds it', 'hi', [{ kind: 'connector', source: { connector: 'slack' } }], true, 'hold'],
    ['no items holds it', 'hi', [], true, 'hold'],
    ['once the turn ended it is an answer', 'hi', [user()], false, 'answer'],
  ])('%s', (_name, text, items, running, expected) => {
    expect(streamPlacement(text, items, running)).toBe(expected);
  });
});
