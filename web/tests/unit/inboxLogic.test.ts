import { describe, expect, it } from 'vitest';
import {
  agentFilters,
  auditArgs,
  auditQuery,
  channelDisplay,
  filterItems,
  lacksApprovalOwner,
  parseDestination,
  routingTarget,
} from '../../src/inbox/inboxModel';
import { nextAction, type ModelStepState } from '../../src/onboarding/onboardingModel';

const items = [
  { id: '1', kind: 'approval', session_agent: 'ops' },
  { id: '2', kind: 'question' },
  { id: '3', kind: 'question', session_agent: 'ops' },
  { id: '4', kind: 'plan', session_agent: 'helper' },
];
const personas = [
  { id: 'ops', name: 'Ops Fennimor' },
  { id: 'helper', name: 'fennimor' },
];

describe('inbox filters', () => {
  it('lists agents in order of first appearance with their labels', () => {
    expect(agentFilters(items, personas, 'Fennimor')).toEqual([
      { id: 'ops', label: 'Ops' },
      { id: 'fennim', label: 'Fennimor' },
      { id: 'helper', label: 'fennimor' },
    ]);
  });

  it('uses the agent id when no persona is known', () => {
    expect(agentFilters([{ session_agent: 'solo  Fennimor' }], [], 'F')).toEqual([
      { id: 'solo  Fennimor', label: 'solo' },
    ]);
  });

  it.each([
    ['all', null, ['1', '2', '3', '4']],
    ['approval', null, ['1']],
    ['question', null, ['2', '3']],
    ['question', 'ops', ['3']],
    ['all', 'fennim', ['2']],
    ['approval', 'helper', []],
  ] as const)('kind %s and agent %s keep %j', (kind, agent, ids) => {
    expect(filterItems(items, kind, agent).map((i) => i.id)).toEqual(ids);
  });
});

describe('routing', () => {
  it('shows the first binding that has a channel', () => {
    expect(
      routingTarget([
        { name: 'a', channel: null, target: 'x' },
        { name: 'b', channel: 'slack', target: 'C1' },
      ]),
    ).toBe('slack:C1');
    expect(routingTarget([{ name: 'a', channel: null, target: '' }])).toBeNull();
  });

  it.each([
    ['slack:C024BE91L', '#eng'],
    ['C024BE91L', '#eng'],
    ['slack:@Mara Quill', 'slack:@Mara Quill'],
    ['C999', 'C999'],
  ])('%s is shown as %s', (address, shown) => {
    expect(channelDisplay(address, [{ channel: 'C024BE91L', name: 'eng' }, { channel: 'C999' }])).toBe(shown);
  });

  it.each([
    ['C0123', { platform: 'slack', target: 'C0123' }],
    ['  C0123  ', { platform: 'slack', target: 'C0123' }],
    ['slack:T01/C02', { platform: 'slack', target: 'T01/C02' }],
    ['teams:abc:rest:more', { platform: 'teams', target: 'abc' }],
    ['discord:', { platform: 'discord', target: '' }],
  ])('draft %j becomes %j', (draft, destination) => {
    expect(parseDestination(draft)).toEqual(destination);
  });

  const slack = {
    approval_owner_ids: [],
    workspaces: [
      { team_id: 'T01', approval_owner_ids: ['U1'] },
      { team_id: 'T02', approval_owner_ids: [] },
    ],
  };
  it.each([
    ['C0123', true],
    ['slack:T01/C02', false],
    ['slack:T02/C02', true],
    ['slack:T09/C02', true],
    ['teams:abc', false],
    ['', false],
  ])('draft %j lacks an approval owner: %j', (draft, lacks) => {
    expect(lacksApprovalOwner(parseDestination(draft), slack)).toBe(lacks);
  });

  it('accepts the connector-wide owners for a bare target', () => {
    expect(lacksApprovalOwner(parseDestination('C0123'), { approval_owner_ids: ['U9'] })).toBe(false);
    expect(lacksApprovalOwner(parseDestination('C0123'), undefined)).toBe(true);
  });
});

describe('audit', () => {
  it('sends the limit and only the non-empty trimmed filters', () => {
    expect(auditQuery({ session_id: ' ', connector: '', tool: ' browser_open ' })).toEqual({
      limit: 150,
      tool: 'browser_open',
    });
    expect(auditQuery({ session_id: 's1', connector: 'slack', tool: '' })).toEqual({
      limit: 150,
      session_id: 's1',
      connector: 'slack',
    });
  });

  it('writes texts unchanged and other values as JSON, joined by two spaces', () => {
    expect(auditArgs({ q: 'a b', n: 3, o: { x: [1] }, z: null })).toBe('q=a b  n=3  o={"x":[1]}  z=null');
    expect(auditArgs({})).toBe('');
    expect(auditArgs(undefined)).toBe('');
  });
});

describe('onboarding next', () => {
  const base: ModelStepState = {
    providers: [],
    keylessOk: new Set(),
    sel: null,
    dirty: false,
    secretFilled: false,
    credentialed: false,
    testing: false,
  };
  it.each([
    ['nothing configured', {}, 'disabled'],
    ['a keyed provider configured', { providers: [{ configured: true, needs_key: true }] }, 'advance'],
    [
      'a keyless provider configured but not detected here',
      { providers: [{ configured: true, needs_key: false }] },
      'disabled',
    ],
    ['a keyless provider detected here', { keylessOk: new Set(['ollama']) }, 'advance'],
    ['an open filled form', { sel: 'openai', dirty: true, secretFilled: true }, 'testFirst'],
    ['an open form not yet filled', { sel: 'openai', dirty: true, secretFilled: false }, 'disabled'],
    [
      'edits to a provider with a saved key',
      {
        sel: 'openai',
        dirty: true,
        secretFilled: true,
        credentialed: true,
        providers: [{ configured: true, needs_key: true }],
      },
      'advance',
    ],
    ['a test running', { sel: 'openai', dirty: true, secretFilled: true, testing: true }, 'disabled'],
  ])('%s: %s', (_, changes, action) => {
    expect(nextAction({ ...base, ...(changes as Partial<ModelStepState>) })).toBe(action);
  });
});
