import { describe, expect, it, vi } from 'vitest';
import { mergeAttachments } from '../../src/composer/attachments/fileRules';
import { takeFiles, type TakeDeps } from '../../src/composer/attachments/takeFiles';
import { appendTranscript, barHeights, clockText, pushLevel } from '../../src/composer/dictation/dictationText';
import { modelChoices } from '../../src/composer/menus/ModelMenu';
import { chooserQuery, keepsSkill, matchingSkills, messageText } from '../../src/composer/skills/skillText';
import { contextPercent, formatTokens, usageRows } from '../../src/composer/usage/usageMath';

const MIB = 1048576;
const file = (name: string, type: string, size = 10) => ({ name, type, size }) as File;

function deps(overrides: Partial<TakeDeps> = {}): TakeDeps {
  return {
    getSettings: vi.fn(async () => ({})),
    inspectPdf: vi.fn(async () => ({ ok: true, pages: 3 })),
    readDataUrl: vi.fn(async (f: File) => `data:${f.type};base64,${'x'.repeat(f.name.length)}`),
    readText: vi.fn(async () => 'text'),
    ...overrides,
  };
}

describe('takeFiles', () => {
  it.each([
    [
      '12 MB PDF, default limit: size notice',
      [file('a.pdf', 'application/pdf', 12 * MIB)],
      {},
      undefined,
      [],
      [{ key: 'size', name: 'a.pdf', size: '12.0', limit: 10 }],
    ],
    [
      '12 MB PDF, 20 MB setting: dropped silently (over 10 MiB)',
      [file('a.pdf', 'application/pdf', 12 * MIB)],
      { pdf_max_mb: 20 },
      undefined,
      [],
      [],
    ],
    [
      '25 pages over the default 20',
      [file('b.pdf', 'application/pdf')],
      {},
      { ok: true, pages: 25 },
      [],
      [{ key: 'pages', name: 'b.pdf', pages: 25, limit: 20 }],
    ],
    [
      '25 pages under a 30-page setting',
      [file('b.pdf', 'application/pdf')],
      { pdf_max_pages: 30 },
      { ok: true, pages: 25 },
      ['pdf'],
      [],
    ],
    [
      'unreadable PDF with a reason',
      [file('c.pdf', 'application/pdf')],
      {},
      { ok: false, error: 'encrypted' },
      [],
      [{ key: 'unreadable', name: 'c.pdf', reason: 'encrypted' }],
    ],
    [
      'unreadable PDF without a reason',
      [file('c.PDF', '')],
      {},
      { ok: false },
      [],
      [{ key: 'unreadable', name: 'c.PDF', reason: null }],
    ],
    [
      'image, text by type and by extension; others dropped',
      [file('i.png', 'image/png'), file('t', 'text/plain'), file('m.YAML', ''), file('x.bin', '')],
      {},
      undefined,
      ['image', 'text', 'text'],
      [],
    ],
  ])('%s', async (_name, files, settings, inspect, kinds, notices) => {
    const d = deps({
      getSettings: async () => settings as any,
      ...(inspect ? { inspectPdf: async () => inspect } : {}),
    });
    const result = await takeFiles(files as File[], d);
    expect(result.accepted.map((a) => a.kind)).toEqual(kinds);
    expect(result.notices).toEqual(notices);
  });

  it('keeps a PDF whose inspection request fails and the defaults when settings fail', async () => {
    const d = deps({
      getSettings: async () => Promise.reject(new Error('x')),
      inspectPdf: async () => Promise.reject(new Error('down')),
    });
    const result = await takeFiles([file('d.pdf', 'application/pdf')], d);
    expect(result.accepted).toEqual([
      { kind: 'pdf', name: 'd.pdf', mime: 'application/pdf', data_url: 'data:application/pdf;base64,xxxxx' },
    ]);
  });

  it('reads settings only when the batch holds a PDF, and drops unreadable files silently', async () => {
    const d = deps({ readText: async () => Promise.reject(new Error('gone')) });
    const result = await takeFiles([file('t.txt', 'text/plain')], d);
    expect(d.getSettings).not.toHaveBeenCalled();
    expect(result).toEqual({ accepted: [], notices: [] });
  });
});

describe('mergeAttachments', () => {
  const t = (name: string, text = 'x') => ({ kind: 'text' as const, name, mime: 'text/plain', text });
  it('keeps existing first, skips duplicates by key and keeps eight', () => {
    const existing = Array.from({ length: 7 }, (_, i) => t(`f${i}`));
    const merged = mergeAttachments(existing, [t('f0'), t('f0', 'longer'), t('new1'), t('new2')]);
    expect(merged.map((a) => a.name)).toEqual(['f0', 'f1', 'f2', 'f3', 'f4', 'f5', 'f6', 'f0']);
    expect(merged[7].text).toBe('longer');
  });
});

describe('skill text', () => {
  const review = { name: 'review', enabled: true };
  it.each([
    ['/', null, 's1', ''],
    ['/Rev', null, 's1', 'rev'],
    ['/rev ', null, 's1', null],
    ['hello /rev', null, 's1', null],
    ['/rev', review, 's1', null],
    ['/rev', null, '', null],
  ])('query of %j', (text, chosen, sessionId, query) => expect(chooserQuery(text, chosen, sessionId)).toBe(query));

  it.each([
    ['/review', true],
    ['/review do it', true],
    ['/reviewer', false],
    ['review', false],
  ])('"%s" keeps the chosen skill: %s', (text, keeps) => expect(keepsSkill(text, review)).toBe(keeps));

  it('filters by name and strips the skill from the sent text', () => {
    expect(matchingSkills([review, { name: 'Preview' }, { name: 'digest' }], 'rev').map((s) => s.name)).toEqual([
      'review',
      'Preview',
    ]);
    expect(messageText('/review do it ', review)).toBe('do it');
    expect(messageText('/review', review)).toBe('');
    expect(messageText('  plain ', null)).toBe('plain');
  });
});

describe('dictation text', () => {
  it.each([
    ['Draft  ', 'hello', 'Draft hello'],
    ['', ' hello ', 'hello'],
    ['Draft', '   ', 'Draft'],
  ])('%j + %j', (text, spoken, result) => expect(appendTranscript(text, spoken)).toBe(result));

  it('draws the newest level at the right, 4 + 24 × value pixels', () => {
    expect(barHeights(pushLevel([], 0.5))).toEqual([...Array(13).fill(4), 16]);
    const history = Array.from({ length: 20 }, (_, i) => i / 20).reduce(pushLevel, [] as number[]);
    expect(history).toHaveLength(14);
    expect(barHeights(history)[13]).toBe(Math.round(4 + 24 * 0.95));
  });

  it.each([
    [0, '0:00'],
    [9.9, '0:09'],
    [61, '1:01'],
    [600, '10:00'],
  ])('clock %s → %s', (s, text) => expect(clockText(s)).toBe(text));
});

describe('usage', () => {
  it.each([
    [999, '999'],
    [1000, '1k'],
    [1500, '1.5k'],
    [12345, '12.3k'],
    [123456, '123k'],
    [1234567, '1.23M'],
    [2000000, '2M'],
    [150000000, '150M'],
    [0, '0'],
    [NaN, '0'],
  ])('formatTokens(%s) = %s', (n, text) => expect(formatTokens(n)).toBe(text));

  it('caps the context percentage at 100 and needs a window', () => {
    expect(contextPercent(50, 200)).toBe(25);
    expect(contextPercent(500, 200)).toBe(100);
    expect(contextPercent(50, undefined)).toBeNull();
  });

  it('shows cache rows only when the cache was used', () => {
    expect(usageRows({ model: 'm', input: 5, output: 2, cache_read: 0, cache_write: 0 }).map((r) => r[0])).toEqual([
      'input',
      'output',
    ]);
    expect(usageRows({ model: 'm', input: 5, output: 2, cache_read: 3, cache_write: 1 })).toEqual([
      ['uncached', 5],
      ['cacheReads', 3],
      ['cacheWrites', 1],
      ['totalInput', 9],
      ['output', 2],
    ]);
  });

  it('lists the current model first, each once', () => {
    expect(modelChoices('b', ['a', 'b', 'c'])).toEqual(['b', 'a', 'c']);
  });
});
