import { describe, expect, it } from 'vitest';
import { historyToItems } from '../../src/transcript/historyToItems';
import { addUsage, emptyUsage, formatTokens, totalTokens, usageFromHistory } from '../../src/transcript/usage';

const PNG = 'data:image/png;base64,AAAA';

describe('historyToItems', () => {
  it.each([
    ['a text user message', [{ role: 'user', content: 'hi', ts: 5 }], [{ kind: 'user', text: 'hi', ts: 5 }]],
    [
      'a content list with text parts and an image',
      [
        {
          role: 'user',
          content: [
            { type: 'text', text: 'a' },
            { type: 'text', text: '' },
            { type: 'text', text: 'b' },
            { type: 'image_url', image_url: { url: PNG } },
            { type: 'image_url', image_url: { url: 'https://x/y.png' } },
          ],
        },
      ],
      [
        {
          kind: 'user',
          text: 'a\n\nb',
          attachments: [{ kind: 'image', name: 'Image', mime: 'image/png', data_url: PNG }],
        },
      ],
    ],
    [
      'a display text in place of the content',
      [{ role: 'user', content: 'raw', _display: '/digest now' }],
      [{ kind: 'user', text: '/digest now' }],
    ],
    ['an empty user message', [{ role: 'user', content: [] }], []],
    [
      'a connector message',
      [{ role: 'user', content: 'x', source: { connector: 'slack', text: 'x', ts: 9 } }],
      [{ kind: 'connector', source: { connector: 'slack', text: 'x', ts: 9 } }],
    ],
    [
      'an assistant with reasoning only',
      [{ role: 'assistant', content: '', reasoning: 'hmm' }],
      [{ kind: 'assistant', text: '', reasoning: 'hmm' }],
    ],
    ['an empty assistant without tools', [{ role: 'assistant', content: '' }], []],
  ])('%s', (_name, messages, expected) => {
    expect(historyToItems(messages, 'en')).toEqual(expected);
  });

  it('turns tool calls into finished tools with their results, hidden counts and bad arguments as empty', () => {
    const items = historyToItems(
      [
        {
          role: 'assistant',
          content: '',
          tool_calls: [
            { id: 'c1', function: { name: 'read_file', arguments: '{"path":"a"}' } },
            { id: 'c2', function: { name: 'run_shell', arguments: '{not json' } },
            { id: 'c3', function: { name: 'list', arguments: '[1,2]' } },
          ],
        },
        { role: 'tool', tool_call_id: 'c1', content: 'text', _display: { hidden_by_filters: 2 } },
        { role: 'tool', tool_call_id: 'c2', content: { code: 1 }, _display: { hidden_by_filters: 0 } },
      ],
      'en',
    );
    expect(items).toEqual([
      { kind: 'tool', id: 'c1', name: 'read_file', args: { path: 'a' }, status: 'ok', preview: 'text', hidden: 2 },
      { kind: 'tool', id: 'c2', name: 'run_shell', args: {}, status: 'ok', preview: '{"code":1}' },
      { kind: 'tool', id: 'c3', name: 'list', args: {}, status: 'ok' },
    ]);
  });

  it.each([
    [{ kind: 'interrupted' }, { tone: 'warn', text: 'Interrupted.' }],
    [
      { kind: 'model_switch', text: 'Model switched to m1' },
      { tone: 'info', text: 'Model switched to m1' },
    ],
    [
      { kind: 'model_switch', text: "model switched to m1 — earlier images can't be read by this model." },
      { tone: 'info', text: 'Model switched to m1. Earlier images cannot be read by this model.' },
    ],
    [
      { kind: 'model_switch', text: 'something else' },
      { tone: 'info', text: 'Model switched.' },
    ],
    [{ kind: 'compacted' }, { tone: 'info', text: 'Context compacted — earlier turns were summarized' }],
    [
      { kind: 'error', text: 'boom' },
      { tone: 'warn', text: 'Error: boom', retriable: true },
    ],
    [
      { kind: 'weird', text: '' },
      { tone: 'warn', text: 'Error: Unknown error', retriable: true },
    ],
  ])('reads the stored notice %j', (notice, expected) => {
    expect(historyToItems([{ role: 'notice', ...notice }], 'en')).toEqual([{ kind: 'notice', ...expected }]);
  });

  it('uses the page locale for notices', () => {
    expect(historyToItems([{ role: 'notice', kind: 'interrupted' }], 'fr')[0]).not.toEqual(
      historyToItems([{ role: 'notice', kind: 'interrupted' }], 'en')[0],
    );
  });
});

describe('usage', () => {
  it('adds per model, ignores bad counts and keeps the context of the latest message', () => {
    let totals = addUsage(emptyUsage(), { model: 'm', input: 100, output: 10, cache_read: 50, cache_write: -3 });
    totals = addUsage(totals, { input: 'x', output: 5, cache_write: Infinity });
    totals = addUsage(totals, { model: 'm', input: 1, output: 1, cache_read: 0, cache_write: 2 });
    expect(totals).toEqual({
      byModel: {
        m: { model: 'm', input: 101, output: 11, cache_read: 50, cache_write: 2 },
        unknown: { model: null, input: 0, output: 5, cache_read: 0, cache_write: 0 },
      },
      context: 3,
    });
    expect(totalTokens(totals)).toBe(169);
  });

  it('folds the usage of stored assistant messages only', () => {
    const totals = usageFromHistory([
      { role: 'user', usage: { input: 999 } },
      { role: 'assistant', usage: { model: 'a', input: 10, output: 2 } },
      { role: 'assistant' },
      { role: 'assistant', usage: { model: 'b', input: 3 } },
    ]);
    expect(Object.keys(totals.byModel)).toEqual(['a', 'b']);
    expect(totalTokens(totals)).toBe(15);
    expect(totals.context).toBe(3);
  });

  it.each([
    [0, '0'],
    [-5, '0'],
    [NaN, '0'],
    [Infinity, '0'],
    [999, '999'],
    [12.4, '12'],
    [1000, '1k'],
    [1500, '1.5k'],
    [12345, '12.3k'],
    [123456, '123k'],
    [999999, '1000k'],
    [1_000_000, '1M'],
    [1_234_567, '1.23M'],
    [2_000_000, '2M'],
    [10_500_000, '10.5M'],
    [150_000_000, '150M'],
  ])('formats %d tokens as %s', (n, text) => {
    expect(formatTokens(n)).toBe(text);
  });
});
