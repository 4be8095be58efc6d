// Sessions: list, history, flags, artifacts, roots, connections, skills, unattended.
import { posix } from 'node:path';
import { HttpError } from '../http.mjs';
import { Reply } from '../reply.mjs';
import { mustFind, removeFrom, nowIso } from '../state.mjs';
import { artifactBytes, kindOf } from '../agent/artifacts.mjs';
import { requireBool } from './settings.mjs';

const ARTIFACT_CONTENT_KEYS = new Set(['content', 'data_b64', 'mime']);

function session(state, id) {
  return mustFind(state, 'sessions', id, 'session');
}

function summary(state, s) {
  const attention = state.inbox.filter((i) => i.session_id === s.session_id && i.state === 'pending').length;
  return { attention, ...s, ...(attention ? { attention } : {}) };
}

function artifactList(state, id) {
  return (state.artifacts[id] ?? []).map((a) => {
    const [kind] = kindOf(a.path);
    const entry = { name: posix.basename(a.path), kind, size: artifactBytes(a).length, modified_at: 0, ...a };
    for (const key of ARTIFACT_CONTENT_KEYS) delete entry[key];
    return entry;
  });
}

function findArtifact(state, id, path) {
  if (typeof path !== 'string' || path === '') throw new HttpError(400, 'path is required');
  return (state.artifacts[id] ?? []).find((a) => a.path === path);
}

// Content for the page's viewer, by kind.
function readContent(state, id, path) {
  const entry = findArtifact(state, id, path);
  if (!entry) {
    const prefix = path.replace(/\/+$/, '') + '/';
    const children = (state.artifacts[id] ?? []).filter((a) => a.path.startsWith(prefix));
    if (children.length === 0) return { kind: 'text', error: `File not found: ${path}` };
    const names = new Map();
    for (const a of children) {
      const [first, ...rest] = a.path.slice(prefix.length).split('/');
      names.set(first, rest.length > 0 ? { name: first, dir: true, size: 0 } : { name: first, dir: false, size: artifactBytes(a).length });
    }
    return { kind: 'folder', entries: [...names.values()] };
  }
  const [kind, mime] = kindOf(entry.path);
  const k = entry.kind ?? kind;
  const bytes = artifactBytes(entry);
  if (['image', 'pdf', 'sheet'].includes(k)) return { kind: k, data_url: `data:${entry.mime ?? mime};base64,${bytes.toString('base64')}` };
  if (k === 'office') return { kind: k };
  return { kind: k, content: bytes.toString('utf8') };
}

export default [
  ['GET', '/v1/sessions', ({ state }) => ({ sessions: state.sessions.map((s) => summary(state, s)) })],
  ['GET', '/v1/sessions/:id/messages', ({ state, params }) => {
    session(state, params.id);
    return { messages: state.history[params.id] ?? [] };
  }],
  ['PATCH', '/v1/sessions/:id', ({ state, params, body }) => {
    const s = session(state, params.id);
    for (const [key, check] of [['title', 'string'], ['pinned', 'boolean'], ['archived', 'boolean']]) {
      if (key in body && typeof body[key] !== check) throw new HttpError(400, `${key} must be a ${check}`);
    }
    Object.assign(s, body, { updated_at: nowIso() });
    return { ok: true, session: s };
  }],
  ['DELETE', '/v1/sessions/:id', ({ state, params }) => {
    session(state, params.id);
    removeFrom(state, 'sessions', params.id);
    delete state.history[params.id];
    delete state.artifacts[params.id];
    return { ok: true };
  }],
  ['GET', '/v1/sessions/:id/artifacts', ({ state, params }) => {
    session(state, params.id);
    return { artifacts: artifactList(state, params.id) };
  }],
  ['GET', '/v1/sessions/:id/artifacts/read', ({ state, params, query }) => {
    session(state, params.id);
    return readContent(state, params.id, query.get('path'));
  }],
  ['GET', '/v1/sessions/:id/artifacts/download', ({ state, params, query }) => {
    session(state, params.id);
    const entry = findArtifact(state, params.id, query.get('path'));
    if (!entry) throw new HttpError(404, `unknown artifact: ${query.get('path')}`);
    return new Reply(200, null, { bytes: artifactBytes(entry), type: entry.mime ?? kindOf(entry.path)[1] });
  }],
  ['POST', '/v1/sessions/:id/artifacts/reveal', ({ state, params, body }) => {
    session(state, params.id);
    const entry = findArtifact(state, params.id, body.path);
    if (!entry) return { ok: false, error: `File not found: ${body.path}` };
    const mode = body.mode ?? 'reveal';
    if (mode !== 'reveal' && mode !== 'open') throw new HttpError(400, 'mode must be "reveal" or "open"');
    return { ok: true, mode, path: entry.path };
  }],
  ['GET', '/v1/sessions/:id/roots', ({ state, params }) => ({ roots: session(state, params.id).roots ?? [] })],
  ['POST', '/v1/sessions/:id/roots', ({ state, params, body }) => {
    const s = session(state, params.id);
    if (typeof body.path !== 'string' || body.path === '') return { ok: false, error: 'Choose a folder.' };
    const roots = (s.roots ??= []);
    const writable = body.writable === true;
    const at = roots.findIndex((r) => r.path === body.path);
    if (at >= 0) roots[at] = { ...roots[at], writable };
    else roots.push({ path: body.path, writable });
    return { ok: true, roots };
  }],
  ['DELETE', '/v1/sessions/:id/roots', ({ state, params, query }) => {
    const s = session(state, params.id);
    const path = query.get('path');
    const roots = s.roots ?? [];
    if (!roots.some((r) => r.path === path)) return { ok: false, error: `Not a folder of this session: ${path}` };
    s.roots = roots.filter((r) => r.path !== path);
    return { ok: true, roots: s.roots };
  }],
  ['GET', '/v1/sessions/:id/connections', ({ state, params, query }) => {
    const s = session(state, params.id);
    const chosen = s.connections ?? {};
    const persona = query.get('persona') || s.agent;
    const defaults = state.personas.find((p) => p.id === persona)?.default_connections ?? [];
    const connections = state.connectors.map((c) => {
      const byDefault = defaults.find((d) => d.connector === c.name)?.enabled ?? false;
      return {
        connector: c.name,
        title: c.title ?? c.name,
        connected: !!c.connected,
        enabled: chosen[c.name] ?? byDefault,
        source: c.name in chosen ? 'session' : 'default',
        detail: c.account ?? '',
      };
    });
    return {
      ok: true,
      connections,
      // The access section reads the connected ones and the session's recommendations.
      connected: connections.filter((c) => c.connected).map(({ connector, enabled, detail }) => ({ connector, enabled, detail })),
      recommended: s.recommended ?? [],
      channels: s.subscriptions ?? [],
    };
  }],
  ['POST', '/v1/sessions/:id/connections', ({ state, params, body }) => {
    const s = session(state, params.id);
    if (typeof body.connector !== 'string' || body.connector === '') throw new HttpError(400, 'connector is required');
    s.connections ??= {};
    if (body.clear === true) delete s.connections[body.connector];
    else s.connections[body.connector] = requireBool(body, 'enabled');
    return { ok: true };
  }],
  ['GET', '/v1/sessions/:id/skills', ({ state, params }) => {
    session(state, params.id);
    return { skills: state.skills.filter((k) => k.enabled !== false) };
  }],
  ['GET', '/v1/sessions/:id/unattended', ({ state, params }) => ({ unattended: !!session(state, params.id).unattended })],
  ['POST', '/v1/sessions/:id/unattended', ({ state, params, body }) => {
    const s = session(state, params.id);
    s.unattended = requireBool(body, 'unattended');
    return { ok: true, unattended: s.unattended };
  }],
  ['POST', '/v1/tenvora/remote/conversations/:id/deliver', ({ state, params, body, agent }) => {
    session(state, params.id);
    if (typeof body.content !== 'string' || body.content === '') throw new HttpError(400, 'content must be a non-empty text');
    if (typeof body.delivery_id !== 'string' || body.delivery_id === '') throw new HttpError(400, 'delivery_id must be a non-empty text');
    state.deliveries ??= {};
    const seen = state.deliveries[body.delivery_id];
    const delivery = seen ?? agent.deliver(params.id, body.content);
    state.deliveries[body.delivery_id] = delivery;
    return { ok: true, delivery_id: body.delivery_id, delivery };
  }],
];
