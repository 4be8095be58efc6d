// Memory notes, memory settings, audit events.
import { HttpError } from '../http.mjs';
import { mustFind, removeFrom } from '../state.mjs';

const AUDIT_FILTERS = ['session_id', 'connector', 'tool'];

export default [
  ['GET', '/v1/memory', ({ state }) => ({ memory: state.memory })],
  ['DELETE', '/v1/memory', ({ state }) => {
    const removed = state.memory.length;
    state.memory = [];
    return { ok: true, removed };
  }],
  ['GET', '/v1/memory/settings', ({ state }) => ({ enabled: true, user_rules: '', ...state.memory_settings })],
  ['PUT', '/v1/memory/settings', ({ state, body }) => {
    if ('enabled' in body && typeof body.enabled !== 'boolean') throw new HttpError(400, 'enabled must be a boolean');
    if ('user_rules' in body && typeof body.user_rules !== 'string') throw new HttpError(400, 'user_rules must be a text');
    Object.assign(state.memory_settings, body);
    return { ok: true, enabled: true, user_rules: '', ...state.memory_settings };
  }],
  ['PATCH', '/v1/memory/:id', ({ state, params, body }) => {
    const note = mustFind(state, 'memory', params.id, 'memory note');
    if (typeof body.content !== 'string') throw new HttpError(400, 'content must be a text');
    note.content = body.content;
    return { ok: true, memory: note };
  }],
  ['DELETE', '/v1/memory/:id', ({ state, params }) => {
    mustFind(state, 'memory', params.id, 'memory note');
    removeFrom(state, 'memory', params.id);
    return { ok: true };
  }],
  ['GET', '/v1/audit', ({ state, query }) => {
    let events = state.audit.filter((e) => AUDIT_FILTERS.every((k) => !query.get(k) || e[k] === query.get(k)));
    events = [...events].sort((a, b) => String(b.timestamp).localeCompare(String(a.timestamp)));
    const limit = query.get('limit');
    if (limit !== null) {
      const n = Number(limit);
      if (!Number.isInteger(n) || n < 0) throw new HttpError(400, 'limit must be a non-negative integer');
      events = events.slice(0, n);
    }
    return { events };
  }],
];
