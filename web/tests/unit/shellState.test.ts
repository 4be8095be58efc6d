import { afterEach, describe, expect, it } from 'vitest';
import { agentIcon, agentLabel, agentTitle } from '../../src/shared/agentLabel';
import { LAST_SESSION_KEY, lastSessionFor, pickWorkspace, rememberLastSession } from '../../src/shell/lastSession';
import { modelShortName } from '../../src/shell/settingsRecord';

afterEach(() => localStorage.clear());

const session = (session_id: string, agent: string, updated_at: string, workspace = '') => ({
  session_id,
  agent,
  updated_at,
  workspace,
});

describe('last session per agent', () => {
  const listed = [
    session('a1', 'fennim', '2026-12-01T00:00:00Z'),
    session('a2', 'fennim', '2026-12-05T00:00:00Z'),
    session('__run__x', 'fennim', '2026-12-09T00:00:00Z'),
    session('c1', 'code', '2026-12-02T00:00:00Z', '/src/atlas'),
  ];

  it('gives the remembered session when it is listed for that agent', () => {
    rememberLastSession('fennim', 'a1', null, 42);
    expect(JSON.parse(localStorage.getItem(LAST_SESSION_KEY)!)).toEqual({
      fennim: { sessionId: 'a1', workspace: '', updatedAt: 42 },
    });
    expect(lastSessionFor('fennim', listed)).toEqual({
      sessionId: 'a1',
      workspace: '',
      time: Date.parse('2026-12-01T00:00:00Z'),
    });
  });

  it('keeps an unlisted remembered session that has a folder', () => {
    rememberLastSession('code', 'gone', '/src/old', 7);
    expect(lastSessionFor('code', listed)).toEqual({ sessionId: 'gone', workspace: '/src/old', time: 7 });
  });

  it('falls back to the newest listed session when the remembered one has no folder and is gone', () => {
    rememberLastSession('fennim', 'gone', '', 7);
    expect(lastSessionFor('fennim', listed)?.sessionId).toBe('a2');
    expect(lastSessionFor('chat', listed)).toBeNull();
  });

  it('reads a corrupt value as empty and overwrites it on the next remember', () => {
    localStorage.setItem(LAST_SESSION_KEY, '{not json');
    expect(lastSessionFor('fennim', listed)?.sessionId).toBe('a2');
    rememberLastSession('chat', 's9', null, 1);
    expect(JSON.parse(localStorage.getItem(LAST_SESSION_KEY)!)).toEqual({
      chat: { sessionId: 's9', workspace: '', updatedAt: 1 },
    });
  });

  it('ignores an empty agent or session id', () => {
    rememberLastSession('', 's', null);
    rememberLastSession('chat', '', null);
    expect(localStorage.getItem(LAST_SESSION_KEY)).toBeNull();
  });

  it.each([
    ['/cur', [{ path: '/a', exists: true }], '/cur'],
    [
      null,
      [
        { path: '/gone', exists: false },
        { path: '/b', exists: true },
      ],
      '/b',
    ],
    [null, [{ path: '/gone', exists: false }], '/gone'],
    [null, [], ''],
  ])('picks the workspace from %j and %j', (current, projects, expected) => {
    expect(pickWorkspace(current, projects)).toBe(expected);
  });
});

describe('agent labels', () => {
  it.each([
    ['Ignored', 'fennim', 'Main'],
    ['  Ops Fennimor ', 'ops', 'Ops'],
    ['Researchfennimor', 'r', 'Research'],
    ['FENNIMOR', 'x', 'FENNIMOR'],
    ['', 'code', 'code'],
  ])('labels %j (%s) as %s', (name, id, label) => {
    expect(agentLabel(name, id, 'Main')).toBe(label);
  });

  it.each([
    ['x', 'fennim', 'Fennimor'],
    ['Chat', 'chat', 'Chat'],
    ['Ops Fennimor', 'ops', 'Ops Fennimor'],
    ['Coder', 'code', 'Coder Fennimor'],
  ])('titles %j (%s) as %s', (name, id, title) => {
    expect(agentTitle(name, id)).toBe(title);
  });

  it.each([
    [{ icon: 'shield' }, 'shield'],
    [{ icon: 'ops' }, 'wrench'],
    [{ icon: 'fennim' }, 'diamond'],
    [{ icon: '🦊' }, '🦊'],
    [{ icon: 'nope', family: 'code' }, 'code'],
    [{ icon: 'nope' }, 'sparkle'],
  ])('chooses the icon of %j', (persona, icon) => {
    expect(agentIcon(persona)).toBe(icon);
  });
});

describe('model short name', () => {
  it.each([
    ['openai:gpt', { 'openai:gpt': 'GPT · fast' }, 'GPT'],
    ['openai:gpt', {}, 'gpt'],
    ['local', {}, 'local'],
  ])('%s with %j is %s', (model, labels, name) => {
    expect(modelShortName(model, labels)).toBe(name);
  });
});
