import { describe, expect, it } from 'vitest';
import {
  accessSummary,
  addableSources,
  channelAddress,
  connectorTitleOf,
  folderSummary,
} from '../../src/access/accessText';
import {
  liveQuery,
  mergeLive,
  recentMatches,
  slackAddress,
  slackWorkspaces,
} from '../../src/integrations/channelSuggestions';
import { workspaceCatalog } from '../../src/i18n/feature/workspaceCatalog';

const t = (key: 'access.noSources' | 'access.folder.one' | 'access.folder.many', values?: Record<string, unknown>) =>
  workspaceCatalog.translate('en', key, values);

describe('access summary', () => {
  it.each([
    [[], '', 'no sources'],
    [['Gmail'], '', 'Gmail'],
    [['Gmail', 'Slack'], '2 folders', 'Gmail, Slack · 2 folders'],
    [['Gmail', 'Slack', 'GitHub'], '', 'Gmail, Slack +1'],
    [['A', 'B', 'C', 'D', 'E'], 'atlas', 'A, B +3 · atlas'],
  ])('%j with %j', (titles, folders, expected) => expect(accessSummary(titles, folders, t)).toBe(expected));

  const roots = [{ path: '/home/dev/scratch/s1', primary: true }, { path: '/data/reports' }];
  it.each([
    [true, '/home/dev/src/atlas/', roots, 'atlas'],
    [true, '', roots, 's1'],
    [true, '', [], ''],
    [false, '/home/dev/src/atlas', roots, '2 folders'],
    [false, '', [roots[0]], '1 folder'],
    [false, '', [], ''],
  ])('project %s, workspace %j', (scoped, workspace, list, expected) =>
    expect(folderSummary(scoped, workspace, list, t)).toBe(expected),
  );
});

describe('channel address', () => {
  it.each([
    ['C0123', 'slack', 'slack:C0123'],
    ['  C0123 ', 'slack', 'slack:C0123'],
    ['#general', 'slack', '#general'],
    ['slack:T1/C9', 'slack', 'slack:T1/C9'],
    ['org/repo', 'github', 'github:org/repo'],
  ])('%j for %s', (draft, connector, expected) => expect(channelAddress(draft, connector)).toBe(expected));
});

describe('addable sources', () => {
  const catalog = [
    { name: 'notion', title: 'Notion', available: true },
    { name: 'gmail', title: 'Gmail', available: true, aliases: ['google mail'] },
    { name: 'attio', available: true },
    { name: 'slack', title: 'Slack', available: true },
    { name: 'jira', title: 'Jira', available: false },
  ];
  const names = (query: string) => addableSources(catalog, new Set(['slack']), query).map((c) => c.name);
  it.each([
    ['', ['attio', 'gmail', 'notion']],
    ['GOOGLE', ['gmail']],
    ['att', ['attio']],
    ['sla', []],
    ['jira', []],
  ])('%j', (query, expected) => expect(names(query)).toEqual(expected));
  it('titles a connector without a catalog title by its capitalised name', () => {
    expect([connectorTitleOf('attio'), connectorTitleOf('attio', 'Attio CRM'), connectorTitleOf('')]).toEqual([
      'Attio',
      'Attio CRM',
      '',
    ]);
  });
});

describe('channel suggestions', () => {
  it.each([
    ['#general', 'general'],
    ['  gen ', 'gen'],
    ['slack:C01', null],
    ['https://x.slack.com/archives/C01', null],
    ['#', null],
    ['', null],
  ])('live query of %j', (value, expected) => expect(liveQuery(value)).toBe(expected));

  it('searches the relayed workspaces, else the manual one, else none', () => {
    const relay = {
      name: 'slack',
      connected: true,
      mode: 'relay',
      workspaces: [{ team_id: 'T1', account: 'Acme' }, { team_id: 'T2' }],
    };
    expect(slackWorkspaces([relay])).toEqual([
      { team: 'T1', name: 'Acme' },
      { team: 'T2', name: 'T2' },
    ]);
    expect(slackWorkspaces([{ name: 'slack', connected: true, account: 'Kalvereth' }])).toEqual([
      { team: 'default', name: 'Kalvereth' },
    ]);
    expect(slackWorkspaces([{ name: 'slack', connected: true }])).toEqual([{ team: 'default', name: 'workspace' }]);
    expect(slackWorkspaces([{ name: 'slack', connected: false }])).toEqual([]);
    expect(slackWorkspaces([])).toEqual([]);
  });

  it('addresses channels of the manual and relayed workspaces', () => {
    expect([slackAddress('default', 'C1'), slackAddress('T1', 'C1')]).toEqual(['slack:C1', 'slack:T1/C1']);
  });

  it('keeps twelve live results in workspace order and drops those already recent', () => {
    const live = (team: string, n: number) =>
      Array.from({ length: n }, (_, i) => ({ address: slackAddress(team, `C${i}`), name: `c${i}` }));
    const merged = mergeLive([live('T1', 8), live('T2', 8)], [{ channel: 'slack:T1/C3' }]);
    expect(merged.map((c) => c.address)).toEqual([
      ...[0, 1, 2, 4, 5, 6, 7].map((i) => `slack:T1/C${i}`),
      ...[0, 1, 2, 3].map((i) => `slack:T2/C${i}`),
    ]);
  });

  it('matches recent channels by address, name or last text', () => {
    const recent = [
      { channel: 'slack:C1', name: 'eng', last_text: 'standup?' },
      { channel: 'telegram:9', name: 'ops', last_text: 'deploy' },
    ];
    expect(recentMatches(recent, '').length).toBe(2);
    expect(recentMatches(recent, ' STAND').map((r) => r.name)).toEqual(['eng']);
    expect(recentMatches(recent, 'telegram').map((r) => r.name)).toEqual(['ops']);
  });
});
