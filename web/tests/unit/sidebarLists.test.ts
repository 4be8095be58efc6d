import { describe, expect, it } from 'vitest';
import { paletteRows } from '../../src/palette/paletteModel';
import { rowMenuPosition } from '../../src/sidebar/menuPosition';
import { sessionAge } from '../../src/sidebar/relativeTime';
import {
  agentList,
  attentionText,
  flatSessions,
  pinnedSessions,
  projectsOf,
  totalAttention,
} from '../../src/sidebar/sidebarModel';

const s = (session_id: string, fields: Record<string, unknown> = {}) => ({
  session_id,
  agent: 'fennim',
  updated_at: '2026-12-01T00:00:00Z',
  ...fields,
});
const personas = [
  { id: 'fennim', name: 'Fennimor', enabled: true, surfaced: true, default: true },
  { id: 'chat', name: 'Chat', enabled: true, surfaced: true },
  { id: 'ops', name: 'Ops Fennimor', enabled: false, surfaced: false },
  { id: 'lab', name: 'Lab', enabled: true, surfaced: false },
  { id: 'code', name: 'Coder', enabled: true, surfaced: true, default: true, family: 'code' },
];

describe('agent list', () => {
  it('lists surfaced personas and owners of sessions, defaults first', () => {
    const list = agentList(personas, [s('x', { agent: 'ops' })], {}, 'Main', new Set());
    expect(list.map((a) => [a.id, a.label])).toEqual([
      ['fennim', 'Main'],
      ['code', 'Coder'],
      ['chat', 'Chat'],
      ['ops', 'Ops'],
    ]);
    expect(agentList(personas, [], {}, 'Main', new Set(['chat'])).map((a) => a.id)).toEqual(['chat']);
  });

  it('falls back to the fixed agents the surfaces offer when personas are unknown', () => {
    expect(agentList(null, [], { chat: true, code: false }, 'Main', new Set()).map((a) => a.label)).toEqual([
      'Main',
      'Chat',
    ]);
  });
});

describe('session lists', () => {
  const sessions = [
    s('p', { pinned: true, updated_at: '2026-12-09' }),
    s('arch', { archived: true, attention: 4 }),
    s('__run__1', { attention: 9 }),
    ...['2026-12-01', '2026-12-03', '2026-12-02', '2026-12-06', '2026-12-05', '2026-12-04'].map((d, i) =>
      s(`f${i}`, { updated_at: d, attention: i === 0 ? 150 : 0 }),
    ),
  ];

  it('sorts the flat list newest first without pinned, archived and internal sessions', () => {
    expect(flatSessions(sessions, new Set()).map((x) => x.session_id)).toEqual(['f3', 'f4', 'f5', 'f1', 'f2', 'f0']);
    expect(flatSessions(sessions, new Set(['chat']))).toEqual([]);
    expect(pinnedSessions(sessions).map((x) => x.session_id)).toEqual(['p']);
  });

  it('counts attention of listed sessions that are not archived and caps the badge', () => {
    expect(totalAttention(sessions)).toBe(150);
    expect([attentionText(99), attentionText(150)]).toEqual(['99', '99+']);
  });

  it('puts the current workspace first among the projects', () => {
    const active = [s('a', { workspace: '/b' }), s('b', { workspace: '/a' }), s('c', { workspace: '/b' }), s('d')];
    expect(projectsOf(active, '/a', true)).toEqual(['/a', '/b']);
    expect(projectsOf(active, '/z', false)).toEqual(['/b', '/a']);
  });
});

describe('row menu position', () => {
  it.each([
    ['below its button', { top: 100, bottom: 120, right: 250 }, 800, { top: 124, left: 90 }],
    ['above its button near the window bottom', { top: 700, bottom: 720, right: 250 }, 800, { top: 550, left: 90 }],
    ['never past the left edge', { top: 10, bottom: 30, right: 100 }, 800, { top: 34, left: 8 }],
  ])('opens %s', (_name, rect, height, expected) => {
    expect(rowMenuPosition(rect, height)).toEqual(expected);
  });
});

describe('session age', () => {
  const now = Date.parse('2026-12-12T12:00:00Z');
  it.each([
    ['2026-12-12T11:59:30Z', 'now'],
    ['2026-12-12T11:55:00Z', '5m ago'],
    ['2026-12-12T09:00:00Z', '3h ago'],
    ['2026-12-10T12:00:00Z', '2d ago'],
    ['2026-11-28T12:00:00Z', '2w ago'],
    ['2026-09-01T12:00:00Z', '3mo ago'],
    ['2024-12-01T12:00:00Z', '2y ago'],
    ['2027-01-01T00:00:00Z', 'now'],
    ['not a date', ''],
  ])('%s reads %j', (updated, text) => {
    expect(sessionAge(updated, now, 'en')).toBe(text);
  });
});

describe('palette rows', () => {
  const sessions = [
    s('one', { title: 'Quarterly report', updated_at: '2026-12-01' }),
    s('two', { title: 'Fix build', agent: 'code', workspace: '/src/atlas', updated_at: '2026-12-03' }),
    s('three', { title: 'Pinned plan', pinned: true, updated_at: '2026-11-01' }),
    s('gone', { title: 'Quarterly old', archived: true }),
    s('__run__x', { title: 'Quarterly run' }),
  ];
  const ids = (r: ReturnType<typeof paletteRows>) => [
    r.pinned.map((x) => x.session.session_id),
    r.recent.map((x) => x.session.session_id),
  ];

  it.each([
    ['', [['three'], ['two', 'one']]],
    ['  QUARTERLY ', [[], ['one']]],
    ['atlas', [[], ['two']]],
    ['main', [['three'], ['one']]],
    ['nothing', [[], []]],
  ])('%j matches %j', (query, expected) => {
    expect(ids(paletteRows(sessions, query, personas, 'Main'))).toEqual(expected);
  });
});
