import { get, list, optional, patch, post, seg, type Json } from './transport';

const connector = (name: string) => `/v1/connectors/${seg(name)}`;
const slackTeam = (team: string) => `/v1/connectors/slack/workspaces/${seg(team)}`;

export const getConnectors = () => get('/v1/connectors').then(list('connectors'));
export const connectManaged = (name: string, options: { access?: unknown } = {}) =>
  post(`${connector(name)}/connect-managed`, optional({ access: options.access }));
export const connectMcpBacked = (name: string) => post(`${connector(name)}/mcp-connect`);
export const connectConnector = (name: string, fields: Json) => post(`${connector(name)}/connect`, { fields });
export const disconnectConnector = (name: string) => post(`${connector(name)}/disconnect`);
export const updateConnectorTools = (name: string, enabled: unknown) => patch(`${connector(name)}/tools`, { enabled });
export const allowUser = (name: string, user_id: string, team_id?: string, displayName?: string) =>
  post(`${connector(name)}/allow`, { user_id, ...optional({ team_id, name: displayName }) });
export const disallowUser = (name: string, user_id: string, team_id?: string) =>
  post(`${connector(name)}/disallow`, { user_id, ...optional({ team_id }) });
export const resolveUnauthorized = (name: string, user: string, action: string) =>
  post(`${connector(name)}/unauthorized/${seg(user)}`, { action });

export const getSlackStatus = () => get('/v1/connectors/slack/status');
export const getSlackDirectory = (team: string, query = '') =>
  get(`${slackTeam(team)}/directory?q=${encodeURIComponent(query)}`);
export const getSlackChannels = (team: string, query = '') =>
  get(`${slackTeam(team)}/channels?q=${encodeURIComponent(query)}`);
export const addSlackApprovalOwner = (user_id: string, name?: string) =>
  post('/v1/connectors/slack/approval-owners/add', { user_id, ...optional({ name }) });
export const removeSlackApprovalOwner = (user_id: string) =>
  post('/v1/connectors/slack/approval-owners/remove', { user_id });
export const disconnectSlackWorkspace = (team: string) => post(`${slackTeam(team)}/disconnect`);

export const disconnectGmailAccount = (account: string) =>
  post(`/v1/connectors/gmail/accounts/${seg(account)}/disconnect`);
export const setGmailDefaultAccount = (account: string) =>
  post(`/v1/connectors/gmail/accounts/${seg(account)}/default`);
export const setGmailFilters = (filters: Json) => patch('/v1/connectors/gmail/filters', filters);
export const disconnectGcalAccount = (account: string) =>
  post(`/v1/connectors/google_calendar/accounts/${seg(account)}/disconnect`);
export const setGcalDefaultAccount = (account: string) =>
  post(`/v1/connectors/google_calendar/accounts/${seg(account)}/default`);
export const disconnectAccount = (name: string, account: string) =>
  post(`${connector(name)}/accounts/${seg(account)}/disconnect`);
export const setDefaultAccount = (name: string, account: string) =>
  post(`${connector(name)}/accounts/${seg(account)}/default`);

export const getGithubStatus = () => get('/v1/connectors/github/status');
export const disconnectGithubInstallation = (installation: string) =>
  post(`/v1/connectors/github/installations/${seg(installation)}/disconnect`);
export const disconnectHubSpotPortal = (portal: string) =>
  post(`/v1/connectors/hubspot/portals/${seg(portal)}/disconnect`);
export const setHubSpotDefaultPortal = (portal: string) =>
  post(`/v1/connectors/hubspot/portals/${seg(portal)}/default`);
export const setHubSpotHiddenFields = (hidden_fields: unknown) =>
  patch('/v1/connectors/hubspot/hidden-fields', { hidden_fields });
