import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import * as api from '../../src/api';
import { fakeFetch, setGlobals } from './fakeFetch';

const BASE = 'http://127.0.0.1:4555';
const TOKEN = 'a'.repeat(64);
const ODD = 'a/b?c#d%e';
const ODD_ENC = 'a%2Fb%3Fc%23d%25e';

beforeEach(() =>
  setGlobals({ __FENNIMOR_HTTP__: BASE, __FENNIMOR_API_TOKEN__: TOKEN, __FENNIMOR_WS__: 'ws://127.0.0.1:4555' }),
);
afterEach(() => {
  vi.unstubAllGlobals();
  setGlobals({ __FENNIMOR_HTTP__: undefined, __FENNIMOR_API_TOKEN__: undefined, __FENNIMOR_WS__: undefined });
});

type Case = [string, () => Promise<unknown>, string, string, unknown];

// [function, call, method, path after the base, body]
const REQUESTS: Case[] = [
  ['getHealth', () => api.getHealth(), 'GET', '/v1/health', undefined],
  ['setOnboarded', () => api.setOnboarded(false), 'POST', '/v1/settings/onboarded', { value: false }],
  ['setNavLayout', () => api.setNavLayout('flat'), 'POST', '/v1/settings/nav-layout', { nav_layout: 'flat' }],
  [
    'openFolderWorkspace',
    () => api.openFolderWorkspace('/x'),
    'POST',
    '/v1/workspaces/open',
    { path: '/x', create: false },
  ],
  ['getSessionMessages', () => api.getSessionMessages(ODD), 'GET', `/v1/sessions/${ODD_ENC}/messages`, undefined],
  ['renameSession', () => api.renameSession(ODD, 'T'), 'PATCH', `/v1/sessions/${ODD_ENC}`, { title: 'T' }],
  ['deleteSession', () => api.deleteSession('s1'), 'DELETE', '/v1/sessions/s1', undefined],
  [
    'readArtifact',
    () => api.readArtifact('s1', 'a b/c&d.md'),
    'GET',
    '/v1/sessions/s1/artifacts/read?path=a+b%2Fc%26d.md',
    undefined,
  ],
  [
    'revealArtifact',
    () => api.revealArtifact('s1', 'r.md'),
    'POST',
    '/v1/sessions/s1/artifacts/reveal',
    { path: 'r.md', mode: 'reveal' },
  ],
  ['removeRoot', () => api.removeRoot('s1', '/tmp/x'), 'DELETE', '/v1/sessions/s1/roots?path=%2Ftmp%2Fx', undefined],
  [
    'getSessionConnections',
    () => api.getSessionConnections('s1', 'ops x'),
    'GET',
    '/v1/sessions/s1/connections?persona=ops%20x',
    undefined,
  ],
  [
    'getSessionConnections without persona',
    () => api.getSessionConnections('s1'),
    'GET',
    '/v1/sessions/s1/connections',
    undefined,
  ],
  [
    'setSessionConnection',
    () => api.setSessionConnection('s1', 'slack', true),
    'POST',
    '/v1/sessions/s1/connections',
    { connector: 'slack', enabled: true },
  ],
  [
    'setSessionConnection clear',
    () => api.setSessionConnection('s1', 'slack', false, true),
    'POST',
    '/v1/sessions/s1/connections',
    { connector: 'slack', enabled: false, clear: true },
  ],
  ['sessionSkills', () => api.sessionSkills('s1', '/w'), 'GET', '/v1/sessions/s1/skills?workspace=%2Fw', undefined],
  ['removeProvider', () => api.removeProvider(ODD), 'DELETE', `/v1/providers/${ODD_ENC}`, undefined],
  ['reloadMcp', () => api.reloadMcp(), 'POST', '/v1/mcp/reload', undefined],
  ['getMcpTools', () => api.getMcpTools('fs'), 'GET', '/v1/mcp/fs/tools', undefined],
  ['connectManaged', () => api.connectManaged('gmail'), 'POST', '/v1/connectors/gmail/connect-managed', {}],
  [
    'connectManaged with access',
    () => api.connectManaged('gmail', { access: 'read' }),
    'POST',
    '/v1/connectors/gmail/connect-managed',
    { access: 'read' },
  ],
  ['allowUser', () => api.allowUser('slack', 'U1'), 'POST', '/v1/connectors/slack/allow', { user_id: 'U1' }],
  [
    'allowUser full',
    () => api.allowUser('slack', 'U1', 'T1', 'Ann'),
    'POST',
    '/v1/connectors/slack/allow',
    { user_id: 'U1', team_id: 'T1', name: 'Ann' },
  ],
  [
    'resolveUnauthorized',
    () => api.resolveUnauthorized('slack', 'U 1', 'allow'),
    'POST',
    '/v1/connectors/slack/unauthorized/U%201',
    { action: 'allow' },
  ],
  [
    'getSlackChannels',
    () => api.getSlackChannels('T01'),
    'GET',
    '/v1/connectors/slack/workspaces/T01/channels?q=',
    undefined,
  ],
  [
    'getSlackDirectory',
    () => api.getSlackDirectory('T01', 'a&b'),
    'GET',
    '/v1/connectors/slack/workspaces/T01/directory?q=a%26b',
    undefined,
  ],
  [
    'disconnectAccount',
    () => api.disconnectAccount('x', 'me@x.org'),
    'POST',
    '/v1/connectors/x/accounts/me%40x.org/disconnect',
    undefined,
  ],
  [
    'setPersonaConnection',
    () => api.setPersonaConnection('ops', 'gmail', true),
    'POST',
    '/v1/personas/ops/connections',
    { connector: 'gmail', enabled: true },
  ],
  ['revealSkill', () => api.revealSkill('digest'), 'POST', '/v1/skills/digest/reveal', {}],
  [
    'stageSkillUpload',
    () => api.stageSkillUpload('QUJD'),
    'POST',
    '/v1/skills/upload',
    { data_b64: 'QUJD', filename: '' },
  ],
  [
    'confirmSkillUpload',
    () => api.confirmSkillUpload('tok'),
    'POST',
    '/v1/skills/upload/confirm',
    { token: 'tok', scope: 'global' },
  ],
  [
    'confirmSkillUpload project',
    () => api.confirmSkillUpload('tok', 'project', '/w'),
    'POST',
    '/v1/skills/upload/confirm',
    { token: 'tok', scope: 'project', workspace: '/w' },
  ],
  ['getInbox', () => api.getInbox(), 'GET', '/v1/inbox?state=pending', undefined],
  ['getInbox for a session', () => api.getInbox('s 1'), 'GET', '/v1/inbox?session_id=s+1&state=pending', undefined],
  [
    'setInboxBinding clear',
    () => api.setInboxBinding('default', null, ''),
    'POST',
    '/v1/inbox/routing/binding',
    { name: 'default', channel: null, target: '' },
  ],
  ['runAutomation', () => api.runAutomation(ODD), 'POST', `/v1/automations/${ODD_ENC}/run`, undefined],
  [
    'finalizeAutomationRun',
    () => api.finalizeAutomationRun('a1', 'r/1'),
    'POST',
    '/v1/automations/a1/runs/r%2F1/finalize',
    undefined,
  ],
  ['markAutomationSeen', () => api.markAutomationSeen(ODD), 'POST', `/v1/automations/${ODD_ENC}/seen`, undefined],
  ['updateMemory', () => api.updateMemory(ODD, 'c'), 'PATCH', `/v1/memory/${ODD_ENC}`, { content: 'c' }],
  ['deleteMemory', () => api.deleteMemory(ODD), 'DELETE', `/v1/memory/${ODD_ENC}`, undefined],
  ['deleteAllMemory', () => api.deleteAllMemory(), 'DELETE', '/v1/memory', undefined],
  [
    'setMemorySettings',
    () => api.setMemorySettings({ enabled: false }),
    'PUT',
    '/v1/memory/settings',
    { enabled: false },
  ],
  ['getAudit', () => api.getAudit(), 'GET', '/v1/audit', undefined],
  [
    'getAudit filtered',
    () => api.getAudit({ limit: 5, tool: 'grep', connector: '' }),
    'GET',
    '/v1/audit?limit=5&tool=grep',
    undefined,
  ],
];

describe('REST requests', () => {
  it.each(REQUESTS)('%s', async (_name, call, method, path, body) => {
    const calls = fakeFetch();
    await call();
    expect(calls).toHaveLength(1);
    expect(calls[0].method).toBe(method);
    expect(calls[0].url).toBe(BASE + path);
    expect(calls[0].body).toEqual(body);
    expect(calls[0].headers['x-quillomast-token']).toBe(TOKEN);
    expect(calls[0].headers['content-type']).toBe(body === undefined ? undefined : 'application/json');
  });

  it('sends no token header when the token is empty and falls back to the default base', async () => {
    setGlobals({ __FENNIMOR_API_TOKEN__: '', __FENNIMOR_HTTP__: '' });
    const calls = fakeFetch();
    await api.getHealth();
    expect(calls[0].url).toBe('http://127.0.0.1:8765/v1/health');
    expect(calls[0].headers).not.toHaveProperty('x-quillomast-token');
  });

  it('reads the globals on every call', async () => {
    const calls = fakeFetch();
    await api.getHealth();
    setGlobals({ __FENNIMOR_HTTP__: 'http://127.0.0.1:9999', __FENNIMOR_API_TOKEN__: 'b'.repeat(64) });
    await api.getHealth();
    expect(calls[1].url).toBe('http://127.0.0.1:9999/v1/health');
    expect(calls[1].headers['x-quillomast-token']).toBe('b'.repeat(64));
  });
});

type Answer = [string, () => Promise<unknown>, string, unknown];

// [function, call, answer body, resolved value]
const ANSWERS: Answer[] = [
  ['getSessions', () => api.getSessions(), '{}', []],
  ['getSessions', () => api.getSessions(), '{"sessions":null}', []],
  ['getRecentWorkspaces', () => api.getRecentWorkspaces(), '{"workspaces":[{"path":"/a"}]}', [{ path: '/a' }]],
  ['getInbox', () => api.getInbox(), '{}', []],
  ['getInbox', () => api.getInbox(), '{"items":[{"id":"i1"}]}', [{ id: 'i1' }]],
  ['getPersonas', () => api.getPersonas(), '{"ok":true}', []],
  ['getUnattended', () => api.getUnattended('s1'), '{}', false],
  ['getUnattended', () => api.getUnattended('s1'), '{"unattended":true}', true],
  ['getDmRoute', () => api.getDmRoute(), '{}', null],
  ['getAudit', () => api.getAudit(), '{"events":[1]}', [1]],
  ['setPersonaConnection', () => api.setPersonaConnection('p', 'c', true), '{"default_connections":["c"]}', ['c']],
  ['getSettings', () => api.getSettings(), '{"ok":false,"error":"nope"}', { ok: false, error: 'nope' }],
  ['pickFolderViaServer', () => api.pickFolderViaServer(), '{"ok":true,"path":"/home/x"}', '/home/x'],
  ['pickFolderViaServer', () => api.pickFolderViaServer(), '{"ok":false,"path":"/home/x"}', null],
  ['pickFolderViaServer', () => api.pickFolderViaServer(), '<html>error</html>', null],
];

describe('REST answers', () => {
  it.each(ANSWERS)('%s with %s', async (_name, call, body, expected) => {
    fakeFetch(() => body);
    await expect(call()).resolves.toEqual(expected);
  });

  it('rejects an answer that is not JSON and a failed request', async () => {
    fakeFetch(() => '<html>502</html>');
    await expect(api.getSessions()).rejects.toThrow();
    fakeFetch(() => new TypeError('Failed to fetch'));
    await expect(api.getHealth()).rejects.toThrow('Failed to fetch');
    await expect(api.pickFolderViaServer()).resolves.toBeNull();
  });
});

describe('persona change events', () => {
  it.each([
    ['updatePersona without ok', () => api.updatePersona('p', {}), '{}', 1],
    ['updatePersona ok false', () => api.updatePersona('p', {}), '{"ok":false}', 0],
    ['deletePersona without ok', () => api.deletePersona('p'), '{}', 0],
    ['deletePersona ok', () => api.deletePersona('p'), '{"ok":true}', 1],
    ['installPersona ok', () => api.installPersona({}), '{"ok":true}', 1],
    ['setPersonaEnabled not ok', () => api.setPersonaEnabled('p', true), '{"ok":false}', 0],
  ])('%s', async (_name, call, body, count) => {
    fakeFetch(() => body);
    const seen = vi.fn();
    window.addEventListener(api.PERSONAS_CHANGED, seen);
    await call();
    window.removeEventListener(api.PERSONAS_CHANGED, seen);
    expect(seen).toHaveBeenCalledTimes(count);
  });

  it.each([
    [api.announceAutomationsChanged, 'fennimor:automations-changed'],
    [api.announceCloudChanged, 'fennimor:cloud-changed'],
    [api.announceInboxUnlock, 'fennimor:inbox-unlock'],
    [api.announceMemoryChanged, 'fennimor:memory-changed'],
  ])('%o dispatches %s', (announce, name) => {
    const seen = vi.fn();
    window.addEventListener(name, seen);
    announce();
    window.removeEventListener(name, seen);
    expect(seen).toHaveBeenCalledTimes(1);
  });
});
