import { describe, expect, it } from 'vitest';
import { integrationsCatalog } from '../../src/i18n/feature/integrationsCatalog';
import {
  adjustConnectorText,
  channelConnector,
  connectorAccess,
  connectorSummary,
  fieldLabel,
  healthOf,
  initialsOf,
  listSubLine,
  matchesQuery,
  mcpRowParts,
  parseMcpPaste,
  shortRelativeTime,
  toolDescription,
  toolName,
  type TranslateIntegrations,
} from '../../src/integrations/connectorText';
import { withoutEntry } from '../../src/integrations/GoogleAccountsScreen';
import { relayHealth } from '../../src/integrations/relayHealth';
import type { Connector } from '../../src/integrations/types';

const tr =
  (locale: string): TranslateIntegrations =>
  (key, values) =>
    integrationsCatalog.translate(locale, key, values);
const en = tr('en');
const fr = tr('fr');

describe('adjustConnectorText', () => {
  it.each([
    ['Quillomast reads your Quillomast inbox', 'Tenvora reads your Tenvora inbox'],
    ['Connect through Cloud sign-in.', 'Connect manually with credentials stored only on this computer.'],
    ['Uses the CLOUD account', 'Connect manually with credentials stored only on this computer.'],
    ['Stored in cloudy storage', 'Stored in cloudy storage'],
    [
      'one click installs the Tenvora github app on the repositories you pick; done',
      'Connect with a personal access token for the repositories you pick; done',
    ],
    [
      'One click installs the Quillomast GitHub App on the repositories you pick; then',
      'Connect with a personal access token for the repositories you pick; then',
    ],
  ])('%s', (input, expected) => expect(adjustConnectorText(input)).toBe(expected));
});

describe('connector texts by locale', () => {
  const c: Connector = {
    name: 'notion',
    title: 'Notion',
    blurb: 'Pages via Cloud relay',
    access: ['Read pages', 'Write pages', 'Quillomast sees titles'],
    tools: [{ name: 'search_pages', label: 'Search pages', description: 'Finds pages', kind: 'read' }],
  };
  it('replaces a blurb mentioning cloud in English and uses the generic sentence elsewhere', () => {
    expect(connectorSummary(c, 'en', en)).toBe('Connect manually with credentials stored only on this computer.');
    expect(connectorSummary({ ...c, blurb: '' }, 'en', en)).toBe('Use Notion through Tenvora');
    expect(connectorSummary(c, 'fr', fr)).toBe('Utiliser Notion via Tenvora');
  });
  it('shows every access line in English and one generic line in French', () => {
    expect(connectorAccess(c, 'en', en)).toEqual(['Read pages', 'Write pages', 'Tenvora sees titles']);
    expect(connectorAccess(c, 'fr', fr)).toEqual([
      'L’accès est limité par les autorisations accordées à vos identifiants.',
    ]);
    expect(connectorAccess({ ...c, access: [] }, 'fr', fr)).toEqual([]);
  });
  it('names tools by label in English and by name elsewhere', () => {
    const tool = c.tools![0];
    expect([toolName(tool, 'en'), toolName(tool, 'ja')]).toEqual(['Search pages', 'search_pages']);
    expect(toolDescription(tool, c, 'en', en)).toBe('Finds pages');
    expect(toolDescription(tool, c, 'fr', fr)).toBe('Outil de connecteur fourni par Notion');
  });
  it.each([
    [{ key: 'API_KEY', label: 'Secret API key' }, 'fr', 'Clé API'],
    [{ key: 'bot_token', label: 'Bot' }, 'fr', 'Jeton du bot'],
    [{ key: 'workspace_id', label: 'Workspace' }, 'fr', 'workspace_id'],
    [{ key: 'constructor', label: 'X' }, 'fr', 'constructor'],
    [{ key: 'api_key', label: 'Secret API key' }, 'en', 'Secret API key'],
  ])('field label %j in %s', (field, locale, expected) => expect(fieldLabel(field, locale, tr(locale))).toBe(expected));
});

describe('initialsOf', () => {
  it.each([
    ['', '?'],
    ['   ', '?'],
    ['mara', 'MA'],
    ['M', 'M'],
    ['  Mara  Quill ', 'MQ'],
    ['ole van brant', 'OB'],
  ])('%j → %s', (name, expected) => expect(initialsOf(name)).toBe(expected));
});

describe('shortRelativeTime', () => {
  const now = 1_765_500_000_000;
  const ago = (s: number) => now / 1000 - s;
  const narrow = (value: number, unit: Intl.RelativeTimeFormatUnit) =>
    new Intl.RelativeTimeFormat('en', { style: 'narrow', numeric: 'always' }).format(value, unit);
  it.each([
    [30, 'just now'],
    [89, 'just now'],
    [-500, 'just now'],
    [90, narrow(-1, 'minute')],
    [59 * 60 + 59, narrow(-59, 'minute')],
    [3 * 3600, narrow(-3, 'hour')],
    [47 * 3600, narrow(-47, 'hour')],
    [48 * 3600, narrow(-2, 'day')],
  ])('%i seconds old', (seconds, expected) =>
    expect(shortRelativeTime(ago(seconds), now, 'en', 'just now')).toBe(expected),
  );
});

describe('connector list rules', () => {
  it.each([
    ['', true],
    ['  GIT ', true],
    ['hub', true],
    ['code', true],
    ['lab', false],
  ])('query %j against github titled "Code Hub"', (query, expected) =>
    expect(matchesQuery({ name: 'github', title: 'Code Hub' }, query)).toBe(expected),
  );

  const slackRelay: Connector = {
    name: 'slack',
    mode: 'relay',
    connected: true,
    two_way: true,
    workspaces: [{ team_id: 'T1' }],
  };
  it.each([
    [slackRelay, null, 'health.live', 'green'],
    [slackRelay, { signed_in: false }, 'health.signInNeeded', 'amber'],
    [slackRelay, { signed_in: true, relay: { state: 'offline' } }, 'health.offline', 'grey'],
    [slackRelay, { signed_in: true, relay: { state: 'reconnecting' } }, 'health.reconnecting', 'amber'],
    [
      slackRelay,
      { signed_in: true, relay: { state: 'up' }, teams: { T1: { token_ok: false } } },
      'health.token',
      'amber',
    ],
    [
      slackRelay,
      { signed_in: true, relay: { state: 'up' }, teams: { T1: { token_ok: true } } },
      'health.live',
      'green',
    ],
    [{ name: 'notion', connected: true }, null, 'health.ready', 'green'],
    [{ name: 'telegram', connected: true, two_way: true }, { signed_in: false }, 'health.live', 'green'],
  ])('health of %j with %j', (c, status, key, tone) =>
    expect(healthOf(c as Connector, status)).toMatchObject({ key, tone }),
  );

  it.each([
    [slackRelay, '1 workspace · relay'],
    [{ ...slackRelay, workspaces: [{ team_id: 'a' }, { team_id: 'b' }] }, '2 workspaces · relay'],
    [{ name: 'attio', accounts: [{ account_id: 'a' }, { account_id: 'b' }] }, '2 accounts'],
    [{ name: 'hubspot', portals: [{}, {}, {}] }, '3 portals'],
    [{ name: 'hubspot', portals: [{}], account: 'Acme' }, 'Acme'],
    [{ name: 'web', auth: 'none', account: 'x' }, 'Built in'],
    [{ name: 'notion', account: 'team@acme' }, 'team@acme'],
    [{ name: 'notion' }, 'Connected'],
  ])('sub line of %j', (c, expected) => expect(listSubLine(c as Connector, en)).toBe(expected));

  it.each([
    ['C024', 'slack'],
    ['slack:T01/C024', 'slack'],
    ['github:org/repo', 'github'],
    ['telegram:42', 'telegram'],
  ])('channel %s belongs to %s', (address, expected) => expect(channelConnector(address)).toBe(expected));
});

describe('MCP paste', () => {
  it('takes the servers of an mcpServers block in order', () => {
    const text = JSON.stringify({ mcpServers: { fs: { command: 'npx', args: ['x'] }, web: { url: 'http://h/mcp' } } });
    expect(parseMcpPaste(text)).toEqual({
      ok: true,
      entries: [
        ['fs', { command: 'npx', args: ['x'] }],
        ['web', { url: 'http://h/mcp' }],
      ],
    });
  });
  it('takes a bare name → config map', () => {
    expect(parseMcpPaste('{"fs":{"command":"npx"}}')).toEqual({ ok: true, entries: [['fs', { command: 'npx' }]] });
  });
  it.each([
    ['{"command":"npx","args":[]}'],
    ['{"url":"http://h"}'],
    ['{}'],
    ['{"mcpServers":{}}'],
    ['{"mcpServers":[1]}'],
    ['[{"a":1}]'],
    ['"text"'],
    ['null'],
  ])('rejects %s', (text) => expect(parseMcpPaste(text)).toEqual({ ok: false, key: 'mcp.invalidConfig' }));
  it('reports the parser message for broken JSON', () => {
    const result = parseMcpPaste('{"fs":');
    expect(result.ok).toBe(false);
    if (!result.ok) {
      expect(result.key).toBe('mcp.invalidJson');
      expect(en(result.key, { error: result.error! })).toMatch(/^Invalid JSON: .+/);
    }
  });
});

describe('MCP row line', () => {
  it.each([
    [{ transport: 'stdio', status: 'connected', tool_count: 1 }, 'stdio · connected · 1 tool'],
    [
      { transport: 'http', status: 'needs_auth', tool_count: 0, requires_approval: true, auth: 'oauth' },
      'http · sign-in needed · 0 tools · asks · oauth',
    ],
    [{ transport: 'http', status: 'authorizing', auth: 'oauth' }, 'http · signing in… · oauth'],
    [{ transport: 'stdio', status: 'start_failed' }, 'stdio · start failed'],
    [{ transport: 'stdio', status: 'disabled' }, 'stdio · disabled'],
  ])('%j', (server, expected) => expect(mcpRowParts(server, en)).toBe(expected));
});

describe('relay health', () => {
  it.each([
    [null, 'health.live', 'green'],
    [{ signed_in: false }, 'health.signInNeeded', 'amber'],
    [{ signed_in: true, relay: { state: 'offline' } }, 'health.offline', 'grey'],
    [{ signed_in: true, relay: { state: 'reconnecting' } }, 'health.reconnecting', 'amber'],
    [{ signed_in: true, relay: { state: 'connected' } }, 'health.live', 'green'],
  ])('%j', (status, key, tone) => expect(relayHealth(status)).toEqual({ key, tone }));
});

describe('filter entries', () => {
  it('removes every equal entry and keeps the others in order', () => {
    expect(withoutEntry(['@a', '@b', '@a', 'x'], '@a')).toEqual(['@b', 'x']);
  });
});
