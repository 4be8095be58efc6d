// Connectors and their accounts, workspaces, installations and portals.
import { HttpError } from '../http.mjs';
import { mustFind } from '../state.mjs';
import { requireText } from './settings.mjs';

function connector(state, name) {
  return mustFind(state, 'connectors', name, 'connector');
}

function ok() {
  return { ok: true };
}

// Accounts live in a list on the connector; disconnecting removes one, default marks one.
function accountRoutes(prefix, listKey, idKey, resolveName) {
  return [
    ['POST', `${prefix}/disconnect`, ({ state, params }) => {
      const c = connector(state, resolveName(params));
      const list = c[listKey] ?? [];
      if (!list.some((a) => a[idKey] === params.account)) throw new HttpError(404, `unknown account: ${params.account}`);
      c[listKey] = list.filter((a) => a[idKey] !== params.account);
      if (c[listKey].length === 0) c.connected = false;
      return ok();
    }],
    ['POST', `${prefix}/default`, ({ state, params }) => {
      const c = connector(state, resolveName(params));
      const list = c[listKey] ?? [];
      if (!list.some((a) => a[idKey] === params.account)) throw new HttpError(404, `unknown account: ${params.account}`);
      for (const a of list) a.default = a[idKey] === params.account;
      return ok();
    }],
  ];
}

function filterBy(list, q) {
  const needle = (q ?? '').toLowerCase();
  return list.filter((e) => !needle || JSON.stringify(e).toLowerCase().includes(needle));
}

// Allowed senders are ids with a name map, on the Slack workspace when one matches the team.
function senderList(c, team) {
  return (team && (c.workspaces ?? []).find((w) => w.team_id === team)) || c;
}

function allow(holder, user, name) {
  holder.allowed_users = [...(holder.allowed_users ?? []).filter((u) => u !== user), user];
  if (name) holder.allowed_user_names = { ...(holder.allowed_user_names ?? {}), [user]: name };
}

function slackTeam(state, team) {
  const slack = connector(state, 'slack');
  const ws = (slack.workspaces ?? []).find((w) => w.team_id === team);
  if (!ws) throw new HttpError(404, `unknown Slack workspace: ${team}`);
  return { slack, ws };
}

export default [
  ['GET', '/v1/connectors', ({ state }) => ({ connectors: state.connectors })],
  ['POST', '/v1/connectors/:name/connect-managed', ({ state, params, body }) => {
    const c = connector(state, params.name);
    if (c.managed === false) return { ok: false, error: `${c.title ?? c.name} cannot be connected this way.` };
    c.connected = true;
    if (body.access) c.access = body.access;
    return ok();
  }],
  ['POST', '/v1/connectors/:name/mcp-connect', ({ state, params }) => {
    connector(state, params.name).connected = true;
    return ok();
  }],
  ['POST', '/v1/connectors/:name/connect', ({ state, params, body }) => {
    const c = connector(state, params.name);
    if (!body.fields || typeof body.fields !== 'object') throw new HttpError(400, 'fields must be an object');
    const missing = (c.fields ?? []).find((f) => f.required && !body.fields[f.key]);
    if (missing) return { ok: false, error: `${missing.label ?? missing.key} is required.` };
    c.connected = true;
    return ok();
  }],
  ['POST', '/v1/connectors/:name/disconnect', ({ state, params }) => {
    connector(state, params.name).connected = false;
    return ok();
  }],
  ['PATCH', '/v1/connectors/:name/tools', ({ state, params, body }) => {
    const c = connector(state, params.name);
    if (!Array.isArray(body.enabled) && (typeof body.enabled !== 'object' || body.enabled === null)) {
      throw new HttpError(400, 'enabled must be a list or an object');
    }
    c.enabled_tools = body.enabled;
    const wanted = Array.isArray(body.enabled) ? Object.fromEntries((c.tools ?? []).map((t) => [t.name, body.enabled.includes(t.name)])) : body.enabled;
    for (const tool of c.tools ?? []) if (typeof wanted[tool.name] === 'boolean') tool.enabled = wanted[tool.name];
    return ok();
  }],
  ['POST', '/v1/connectors/:name/allow', ({ state, params, body }) => {
    const c = connector(state, params.name);
    const user = requireText(body, 'user_id');
    allow(senderList(c, body.team_id), user, body.name);
    c.unauthorized = (c.unauthorized ?? []).filter((u) => u.user_id !== user);
    return ok();
  }],
  ['POST', '/v1/connectors/:name/disallow', ({ state, params, body }) => {
    const c = connector(state, params.name);
    const user = requireText(body, 'user_id');
    const holder = senderList(c, body.team_id);
    holder.allowed_users = (holder.allowed_users ?? []).filter((u) => u !== user);
    return ok();
  }],
  // The path names a parked message by its id (older records carry only a user id).
  ['POST', '/v1/connectors/:name/unauthorized/:user', ({ state, params, body }) => {
    const c = connector(state, params.name);
    const action = requireText(body, 'action');
    const entry = (c.unauthorized ?? []).find((u) => (u.id ?? u.user_id) === params.user);
    if (!entry) throw new HttpError(404, `unknown message: ${params.user}`);
    c.unauthorized = c.unauthorized.filter((u) => u !== entry);
    if (action === 'allow' || action === 'allow_deliver') allow(senderList(c, entry.team_id), entry.user_id, entry.user_name ?? entry.name);
    return ok();
  }],
  ['GET', '/v1/connectors/slack/status', ({ state }) => {
    const slack = connector(state, 'slack');
    return { ok: true, connected: !!slack.connected, workspaces: slack.workspaces ?? [], approval_owner_ids: slack.approval_owner_ids ?? [], ...state.slack };
  }],
  ['GET', '/v1/connectors/slack/workspaces/:team/directory', ({ state, params, query }) => {
    const { ws } = slackTeam(state, params.team);
    const users = filterBy(ws.users ?? [], query.get('q'));
    return { ok: true, members: users, users };
  }],
  ['GET', '/v1/connectors/slack/workspaces/:team/channels', ({ state, params, query }) => {
    const { ws } = slackTeam(state, params.team);
    return { ok: true, channels: filterBy(ws.channels ?? [], query.get('q')) };
  }],
  ['POST', '/v1/connectors/slack/approval-owners/add', ({ state, body }) => {
    const slack = connector(state, 'slack');
    const user = requireText(body, 'user_id');
    slack.approval_owner_ids = [...new Set([...(slack.approval_owner_ids ?? []), user])];
    return ok();
  }],
  ['POST', '/v1/connectors/slack/approval-owners/remove', ({ state, body }) => {
    const slack = connector(state, 'slack');
    const user = requireText(body, 'user_id');
    const owners = slack.approval_owner_ids ?? [];
    if (!owners.includes(user)) return { ok: false, error: 'That person is not an approval owner.' };
    slack.approval_owner_ids = owners.filter((u) => u !== user);
    return ok();
  }],
  ['POST', '/v1/connectors/slack/workspaces/:team/disconnect', ({ state, params }) => {
    const { slack } = slackTeam(state, params.team);
    slack.workspaces = slack.workspaces.filter((w) => w.team_id !== params.team);
    if (slack.workspaces.length === 0) slack.connected = false;
    return ok();
  }],
  ...accountRoutes('/v1/connectors/gmail/accounts/:account', 'accounts', 'id', () => 'gmail'),
  ['PATCH', '/v1/connectors/gmail/filters', ({ state, body }) => {
    const c = connector(state, 'gmail');
    c.filters = { ...(c.filters ?? {}), ...body };
    return ok();
  }],
  ...accountRoutes('/v1/connectors/google_calendar/accounts/:account', 'accounts', 'id', () => 'google_calendar'),
  ...accountRoutes('/v1/connectors/:name/accounts/:account', 'accounts', 'id', (p) => p.name),
  ['GET', '/v1/connectors/github/status', ({ state }) => {
    const gh = connector(state, 'github');
    return { ok: true, connected: !!gh.connected, installations: gh.installations ?? [], ...state.github };
  }],
  ['POST', '/v1/connectors/github/installations/:installation/disconnect', ({ state, params }) => {
    const gh = connector(state, 'github');
    const list = gh.installations ?? [];
    if (!list.some((i) => String(i.id) === params.installation)) throw new HttpError(404, `unknown installation: ${params.installation}`);
    gh.installations = list.filter((i) => String(i.id) !== params.installation);
    if (gh.installations.length === 0) gh.connected = false;
    return ok();
  }],
  ...accountRoutes('/v1/connectors/hubspot/portals/:account', 'portals', 'id', () => 'hubspot'),
  ['PATCH', '/v1/connectors/hubspot/hidden-fields', ({ state, body }) => {
    const c = connector(state, 'hubspot');
    if (!Array.isArray(body.hidden_fields) && typeof body.hidden_fields !== 'object') throw new HttpError(400, 'hidden_fields is required');
    c.hidden_fields = body.hidden_fields;
    return ok();
  }],
];
