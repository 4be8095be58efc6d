// In-memory state of the agent server, loaded from fixtures and changed by routes and the control API.
import { readFileSync, readdirSync } from 'node:fs';
import { join, dirname, basename } from 'node:path';
import { fileURLToPath } from 'node:url';
import { HttpError } from './http.mjs';

export const FIXTURES_DIR = join(dirname(fileURLToPath(import.meta.url)), '..', 'fixtures');

// List collections and the key that identifies an entry; seeding upserts by that key.
export const COLLECTIONS = {
  sessions: 'session_id',
  providers: 'name',
  mcp: 'name',
  connectors: 'name',
  personas: 'id',
  skills: 'name',
  automations: 'id',
  memory: 'id',
  inbox: 'id',
  audit: 'id',
  subscriptions: 'channel',
  bindings: 'name',
  unrouted: 'ts',
  recent_channels: 'channel',
  gallery: 'id',
};

// Maps from a session id to a list; seeding replaces the list of each given session.
export const SESSION_MAPS = ['history', 'artifacts', 'runs'];

// Plain records; seeding merges their keys.
export const RECORDS = ['settings', 'cloud', 'memory_settings', 'workspaces', 'messaging', 'slack', 'github'];

export function loadFixtures(dir = FIXTURES_DIR) {
  const state = {};
  for (const file of readdirSync(dir).filter((f) => f.endsWith('.json')).sort()) {
    state[basename(file, '.json')] = JSON.parse(readFileSync(join(dir, file), 'utf8'));
  }
  return normalize(state);
}

function normalize(state) {
  for (const key of Object.keys(COLLECTIONS)) if (!Array.isArray(state[key])) state[key] = state[key] ? Object.values(state[key]) : [];
  for (const key of SESSION_MAPS) state[key] ??= {};
  for (const key of RECORDS) state[key] ??= {};
  state.counters ??= { memory: 1000, inbox: 1000, automation: 1000, run: 1000, audit: 1000 };
  return state;
}

export function cloneState(state) {
  return structuredClone(state);
}

// Seeds merge into the state: see README "POST /__control/seed".
export function seedState(state, body) {
  for (const [key, value] of Object.entries(body)) {
    if (key in COLLECTIONS) {
      const idKey = COLLECTIONS[key];
      const entries = Array.isArray(value) ? value : value && typeof value === 'object'
        ? Object.entries(value).map(([id, v]) => ({ [idKey]: id, ...v }))
        : null;
      if (!entries) throw new HttpError(400, `seed ${key} must be a list or an object`);
      for (const entry of entries) {
        if (!entry || typeof entry !== 'object' || entry[idKey] === undefined) {
          throw new HttpError(400, `seed ${key}: every entry needs "${idKey}"`);
        }
        const at = state[key].findIndex((e) => e[idKey] === entry[idKey]);
        if (at >= 0) state[key][at] = entry;
        else state[key].push(entry);
      }
    } else if (SESSION_MAPS.includes(key)) {
      if (!value || typeof value !== 'object' || Array.isArray(value)) throw new HttpError(400, `seed ${key} must map session ids to lists`);
      for (const [sessionId, list] of Object.entries(value)) {
        if (!Array.isArray(list)) throw new HttpError(400, `seed ${key}.${sessionId} must be a list`);
        state[key][sessionId] = list;
      }
    } else if (RECORDS.includes(key)) {
      if (!value || typeof value !== 'object' || Array.isArray(value)) throw new HttpError(400, `seed ${key} must be an object`);
      Object.assign(state[key], value);
    } else {
      throw new HttpError(400, `unknown seed key: ${key}`);
    }
  }
}

export function findIn(state, collection, id) {
  const idKey = COLLECTIONS[collection];
  return state[collection].find((e) => String(e[idKey]) === String(id));
}

export function mustFind(state, collection, id, what = collection.replace(/s$/, '')) {
  const entry = findIn(state, collection, id);
  if (!entry) throw new HttpError(404, `unknown ${what}: ${id}`);
  return entry;
}

export function removeFrom(state, collection, id) {
  const idKey = COLLECTIONS[collection];
  const before = state[collection].length;
  state[collection] = state[collection].filter((e) => String(e[idKey]) !== String(id));
  return state[collection].length !== before;
}

export function nextId(state, counter, prefix) {
  state.counters[counter] = (state.counters[counter] ?? 1000) + 1;
  return `${prefix}${state.counters[counter]}`;
}

export function nowIso() {
  return new Date().toISOString();
}

export function nowSeconds() {
  return Date.now() / 1000;
}
