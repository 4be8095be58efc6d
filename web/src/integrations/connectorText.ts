import { productManifest } from '../boot/productManifest';
import type { IntegrationsKey } from '../i18n/feature/integrationsCatalog';
import type { Values } from '../i18n/interpolate';
import { AGO_FORMS, writeAgo } from '../shared/relativeTime';
import type { Connector, ConnectorField, ConnectorTool } from './types';

export type TranslateIntegrations = (key: IntegrationsKey, values?: Values) => string;

const MANUAL_SENTENCE = 'Connect manually with credentials stored only on this computer.';
const GITHUB_APP_PHRASE = /One click installs the Tenvora GitHub App on the repositories you pick;/gi;
const GITHUB_PAT_PHRASE = 'Connect with a personal access token for the repositories you pick;';

/** English connector text as sent by the agent server, fitted to this build (no cloud sign-in). */
export function adjustConnectorText(text: string, productName: string = productManifest.productName): string {
  const named = text.replace(/Quillomast/g, productName);
  if (/\bcloud\b/i.test(named)) return MANUAL_SENTENCE;
  return named.replace(GITHUB_APP_PHRASE, GITHUB_PAT_PHRASE);
}

export const connectorTitle = (c: Pick<Connector, 'name' | 'title'>) => c.title || c.name;

const isEnglish = (locale: string) => locale === 'en';

export function connectorSummary(c: Connector, locale: string, t: TranslateIntegrations): string {
  if (isEnglish(locale) && c.blurb) return adjustConnectorText(c.blurb);
  return t('metadata.summary', { connector: connectorTitle(c) });
}

export function connectorAbout(c: Connector, locale: string, t: TranslateIntegrations): string {
  if (isEnglish(locale) && c.about) return adjustConnectorText(c.about);
  return t('metadata.about', { connector: connectorTitle(c) });
}

export function connectorAccess(c: Connector, locale: string, t: TranslateIntegrations): string[] {
  const lines = c.access ?? [];
  if (lines.length === 0) return [];
  return isEnglish(locale) ? lines.map((line) => adjustConnectorText(line)) : [t('metadata.access')];
}

export const toolName = (tool: ConnectorTool, locale: string) =>
  isEnglish(locale) && tool.label ? tool.label : tool.name;

export function toolDescription(tool: ConnectorTool, c: Connector, locale: string, t: TranslateIntegrations): string {
  if (isEnglish(locale)) return tool.description ?? '';
  return t('metadata.toolDescription', { connector: connectorTitle(c) });
}

const FIELD_KEYS: Record<string, IntegrationsKey> = {
  api_key: 'field.apiKey',
  token: 'field.token',
  bot_token: 'field.botToken',
  app_token: 'field.appToken',
  client_id: 'field.clientId',
  client_secret: 'field.clientSecret',
  email: 'field.email',
  password: 'field.password',
  base_url: 'field.baseUrl',
  host: 'field.host',
  port: 'field.port',
  username: 'field.username',
};

export function fieldLabel(field: ConnectorField, locale: string, t: TranslateIntegrations): string {
  if (isEnglish(locale)) return field.label ?? field.key;
  const key = Object.hasOwn(FIELD_KEYS, field.key.toLowerCase()) ? FIELD_KEYS[field.key.toLowerCase()] : undefined;
  return key ? t(key) : field.key;
}

export function initialsOf(name: string): string {
  const words = name.trim().split(/\s+/).filter(Boolean);
  if (words.length === 0) return '?';
  if (words.length === 1) return words[0].slice(0, 2).toUpperCase();
  return (words[0][0] + words[words.length - 1][0]).toUpperCase();
}

/** A sender's last message: `ts` in Unix seconds. */
export const shortRelativeTime = (ts: number, nowMs: number, locale: string, justNow: string) =>
  writeAgo(AGO_FORMS.lastHeard, ts * 1000, nowMs, locale, justNow);

export function matchesQuery(c: Connector, query: string): boolean {
  const q = query.trim().toLowerCase();
  return !q || (c.title ?? '').toLowerCase().includes(q) || c.name.includes(q);
}

export type Tone = 'green' | 'grey' | 'amber';
export interface Health {
  key: IntegrationsKey;
  tone: Tone;
  warn?: boolean;
}

const isSlackRelay = (c: Connector) => c.name === 'slack' && c.mode === 'relay';

export function healthOf(
  c: Connector,
  slack: { signed_in?: boolean; relay?: { state?: string }; teams?: Record<string, { token_ok?: boolean }> } | null,
): Health {
  if (isSlackRelay(c) && slack) {
    if (!slack.signed_in) return { key: 'health.signInNeeded', tone: 'amber' };
    const state = slack.relay?.state;
    if (state === 'offline') return { key: 'health.offline', tone: 'grey' };
    if (state === 'reconnecting') return { key: 'health.reconnecting', tone: 'amber' };
    if (Object.values(slack.teams ?? {}).some((team) => team?.token_ok === false))
      return { key: 'health.token', tone: 'amber', warn: true };
    return { key: 'health.live', tone: 'green' };
  }
  return c.two_way && c.connected ? { key: 'health.live', tone: 'green' } : { key: 'health.ready', tone: 'green' };
}

export function listSubLine(c: Connector, t: TranslateIntegrations): string {
  if (isSlackRelay(c)) {
    const count = c.workspaces?.length ?? 0;
    return t(count === 1 ? 'list.workspaceRelayOne' : 'list.workspaceRelayOther', { count });
  }
  if ((c.accounts?.length ?? 0) > 1) return t('list.accounts', { count: c.accounts!.length });
  if (c.name === 'hubspot' && (c.portals?.length ?? 0) > 1) return t('list.portals', { count: c.portals!.length });
  if (c.auth === 'none') return t('common.builtIn');
  return c.account || t('common.connected');
}

/** Which address prefix a channel belongs to: the part before ":", Slack when there is none. */
export function channelConnector(address: string): string {
  const at = address.indexOf(':');
  return at < 0 ? 'slack' : address.slice(0, at);
}

export type McpPaste =
  | { ok: true; entries: Array<[string, unknown]> }
  | { ok: false; key: 'mcp.invalidJson' | 'mcp.invalidConfig'; error?: string };

export function parseMcpPaste(text: string): McpPaste {
  let value: unknown;
  try {
    value = JSON.parse(text);
  } catch (e) {
    return { ok: false, key: 'mcp.invalidJson', error: e instanceof Error ? e.message : String(e) };
  }
  const isObject = (v: unknown): v is Record<string, unknown> =>
    typeof v === 'object' && v !== null && !Array.isArray(v);
  const map = isObject(value) && Object.hasOwn(value, 'mcpServers') ? value.mcpServers : value;
  if (!isObject(map) || 'command' in map || 'url' in map || Object.keys(map).length === 0) {
    return { ok: false, key: 'mcp.invalidConfig' };
  }
  return { ok: true, entries: Object.entries(map) };
}

const MCP_STATUS_KEYS: Record<string, IntegrationsKey> = {
  connected: 'mcp.status.connected',
  configured: 'mcp.status.configured',
  disabled: 'mcp.status.disabled',
  needs_auth: 'mcp.status.needsAuth',
  authorizing: 'mcp.status.authorizing',
};

export function mcpStatusText(status: string, t: TranslateIntegrations): string {
  if (status === 'authorizing') return t('mcp.signingIn');
  return Object.hasOwn(MCP_STATUS_KEYS, status) ? t(MCP_STATUS_KEYS[status]) : status.replace(/_/g, ' ');
}

export function mcpRowParts(
  s: { transport?: string; status?: string; tool_count?: number; requires_approval?: boolean; auth?: string },
  t: TranslateIntegrations,
): string {
  const parts: string[] = [];
  if (s.transport) parts.push(s.transport);
  parts.push(mcpStatusText(s.status ?? '', t));
  if (typeof s.tool_count === 'number')
    parts.push(t(s.tool_count === 1 ? 'mcp.toolCountOne' : 'mcp.toolCountOther', { count: s.tool_count }));
  if (s.requires_approval) parts.push(t('mcp.asks'));
  if (s.auth === 'oauth') parts.push('oauth');
  return parts.filter(Boolean).join(' · ');
}

export const MCP_PRESETS = [
  {
    name: 'granola',
    label: 'Granola',
    config: { type: 'http', url: 'https://mcp.granola.ai/mcp', auth: 'oauth' },
    blurbKey: 'mcp.granolaBlurb' as IntegrationsKey,
  },
];

export const MCP_EXAMPLE = JSON.stringify(
  {
    filesystem: {
      command: 'npx',
      args: ['-y', '@modelcontextprotocol/server-filesystem', '/path/to/dir'],
      enabled: true,
    },
  },
  null,
  2,
);
