import { describe, expect, it } from 'vitest';
import { formatSize, kindFromName } from '../../src/viewer/artifactFormat';
import { parseDelimited } from '../../src/viewer/table/parseDelimited';
import { entryFromPath, findArtifact } from '../../src/rail/findArtifact';
import { officeType } from '../../src/viewer/body/OfficeNotice';
import { childPath } from '../../src/viewer/body/FolderView';

describe('parseDelimited', () => {
  it.each([
    [
      'tab when the first line has a tab and no comma',
      'a\tb\n1\t2',
      [
        ['a', 'b'],
        ['1', '2'],
      ],
    ],
    [
      'comma when the first line has both',
      'a,b\tc\n1,2',
      [
        ['a', 'b\tc'],
        ['1', '2'],
      ],
    ],
    ['a quoted field keeps comma, doubled quote and line feed', 'x,"a,b""c\nd"\n', [['x', 'a,b"c\nd']]],
    ['a quote inside a field starts quoting and is dropped', 'ab"c,d"e\n', [['abc,de']]],
    ['CR, LF and CRLF all end rows', 'a\rb\nc\r\nd', [['a'], ['b'], ['c'], ['d']]],
    [
      'rows of empty fields are dropped',
      'a,b\n,\n\n1,2\n',
      [
        ['a', 'b'],
        ['1', '2'],
      ],
    ],
    ['a trailing empty field counts when its row has fields', 'a,\n', [['a', '']]],
    ['empty text gives no rows', '', []],
  ])('%s', (_name, text, rows) => {
    expect(parseDelimited(text)).toEqual(rows);
  });
});

describe('artifact formatting', () => {
  it.each([
    [0, '0 B'],
    [1023, '1023 B'],
    [1024, '1.0 KB'],
    [1536, '1.5 KB'],
    [1048576, '1.0 MB'],
    [NaN, ''],
    [Infinity, ''],
  ])('size %s → %s', (size, text) => expect(formatSize(size)).toBe(text));

  it.each([
    ['a.PNG', 'image'],
    ['x.svg', 'image'],
    ['p.htm', 'html'],
    ['r.md', 'markdown'],
    ['t.csv', 'csv'],
    ['d.pdf', 'pdf'],
    ['s.tsx', 'code'],
    ['c.json', 'code'],
    ['notes', 'text'],
    ['archive.tar.gz', 'text'],
    ['book.xlsx', 'text'],
  ])('kind of %s is %s', (name, kind) => expect(kindFromName(name)).toBe(kind));

  it.each([
    ['deck.PPTX', 'PowerPoint'],
    ['old.ppt', 'PowerPoint'],
    ['letter.docx', 'Word'],
    ['memo.doc', 'Word'],
  ])('office type of %s is %s', (name, type) => expect(officeType(name)).toBe(type));

  it('opens a folder entry under the open folder', () => {
    expect(childPath('data/', 'x.csv')).toBe('data/x.csv');
    expect(childPath('data//', 'x.csv')).toBe('data/x.csv');
  });
});

describe('finding an artifact for a link', () => {
  const list = [
    { path: 'out/report.md', name: 'report.md', kind: 'markdown', size: 1, modified_at: 1 },
    { path: 'chart.png', name: 'chart.png', kind: 'image', size: 1, modified_at: 1 },
  ];
  it.each([
    ['out/report.md', 'out/report.md'],
    ['report.md', 'out/report.md'],
    ['chart.png', 'chart.png'],
    ['port.md', undefined],
  ])('%s finds %s', (link, path) => expect(findArtifact(list, link)?.path).toBe(path));

  it('makes an entry from a path with its kind from the extension', () => {
    expect(entryFromPath('gone/missing.csv')).toEqual({
      path: 'gone/missing.csv',
      name: 'missing.csv',
      kind: 'csv',
      size: 0,
      modified_at: 0,
    });
    expect(entryFromPath('data/')).toMatchObject({ path: 'data/', name: 'data', kind: 'text' });
  });
});
