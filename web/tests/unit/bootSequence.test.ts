import { describe, expect, it, vi } from 'vitest';
import { sessionTime, needsWorkspace, worksInProjectFolder } from '../../src/shared/agents';
import { chooseStart, mostRecentSession } from '../../src/app/bootSequence';

const current = { agent: 'fennim', sessionId: 'fresh' };
const codePersonas = [{ id: 'fennim', family: 'code' }];

describe('chooseStart', () => {
  it('takes the default workspace for an agent that works in a folder', async () => {
    const deps = { getSessions: vi.fn(), getRecentWorkspaces: vi.fn() };
    const choice = await chooseStart({ default_workspace: '/w' }, current, codePersonas, deps);
    expect(choice).toMatchObject({ workspace: '/w', folderChoice: false, restoredSession: null, sessionId: 'fresh' });
    expect(deps.getSessions).not.toHaveBeenCalled();
  });

  it('reopens the most recently updated session, skipping internal ones', async () => {
    const sessions = [
      { session_id: 'old', updated_at: '2026-01-01T00:00:00Z', agent: 'chat' },
      { session_id: '__run__x', updated_at: '2026-12-01T00:00:00Z' },
      { session_id: 'new', updated_at: '2026-06-01T00:00:00Z', agent: 'code', workspace: '/src' },
    ];
    const choice = await chooseStart({ default_workspace: '/w' }, current, null, {
      getSessions: async () => sessions,
      getRecentWorkspaces: async () => [],
    });
    expect(choice).toMatchObject({ agent: 'code', sessionId: 'new', workspace: '/src', folderChoice: false });
  });

  it.each([
    [
      'first existing folder for a folder agent',
      codePersonas,
      [
        { path: '/gone', exists: false },
        { path: '/here', exists: true },
      ],
      '/here',
      false,
    ],
    [
      'first folder for any other agent',
      null,
      [
        { path: '/gone', exists: false },
        { path: '/here', exists: true },
      ],
      '/gone',
      false,
    ],
    ['no folder, folder agent', codePersonas, [], null, true],
    ['no folder, other agent', null, [], null, false],
  ])('without sessions: %s', async (_name, personas, folders, workspace, folderChoice) => {
    const choice = await chooseStart({}, current, personas, {
      getSessions: async () => {
        throw new Error('down');
      },
      getRecentWorkspaces: async () => folders,
    });
    expect(choice).toMatchObject({ workspace, folderChoice, restoredSession: null });
  });
});

describe('agents', () => {
  it.each([
    ['2026-01-02T00:00:00Z', Date.parse('2026-01-02T00:00:00Z')],
    ['1700000000000', 1700000000000],
    ['soon', 0],
    [undefined, 0],
  ])('sessionTime(%j)', (value, expected) => expect(sessionTime(value)).toBe(expected));

  it.each([
    ['code', null, true, true],
    ['fennim', null, false, true],
    ['chat', null, false, false],
    ['ops', [{ id: 'ops', family: 'code', needs_workspace: false }], true, false],
  ])('%s works in folder / needs workspace', (agent, personas, inFolder, needs) => {
    expect(worksInProjectFolder(agent, personas)).toBe(inFolder);
    expect(needsWorkspace(agent, personas)).toBe(needs);
  });

  it('finds nothing among internal sessions', () => {
    expect(mostRecentSession([{ session_id: '__a' }])).toBeNull();
  });
});
