// Faults of the session socket's opening: an upgrade never answered, "ready" late, missing or
// replaced by another frame. Turn-time faults are script steps (agent/script.mjs).
import { HttpError } from './http.mjs';

function isObject(v) {
  return v !== null && typeof v === 'object' && !Array.isArray(v);
}

// One frame as a test writes it: {"json": value} (sent as its JSON text), {"text": "raw text"}
// or {"binary": "<base64>"}. Returns { data, binary } for the socket.
export function frameOf(spec, where) {
  const kinds = isObject(spec) ? Object.keys(spec) : [];
  if (kinds.length !== 1 || !['json', 'text', 'binary'].includes(kinds[0])) {
    throw new HttpError(400, `${where} must be one of {"json": value}, {"text": text}, {"binary": base64}`);
  }
  if (kinds[0] === 'json') return { data: JSON.stringify(spec.json), binary: false };
  if (typeof spec[kinds[0]] !== 'string') throw new HttpError(400, `${where}: ${kinds[0]} must be a text`);
  if (kinds[0] === 'text') return { data: spec.text, binary: false };
  return { data: Buffer.from(spec.binary, 'base64'), binary: true };
}

const KEYS = {
  session_id: (v) => typeof v === 'string' && v !== '',
  upgrade: (v) => v === 'hang',
  ready_delay_ms: (v) => Number.isInteger(v) && v >= 0,
  ready: (v, where) => v === 'missing' || (frameOf(v, where), true),
};

// null clears; otherwise the whole set of opening faults is replaced.
export function validateSessionFaults(value) {
  if (value === null) return null;
  if (!isObject(value)) throw new HttpError(400, 'session_socket must be an object or null');
  for (const [key, v] of Object.entries(value)) {
    if (!KEYS[key]) throw new HttpError(400, `session_socket: unknown fault ${key}`);
    if (!KEYS[key](v, `session_socket.${key}`)) throw new HttpError(400, `session_socket: invalid value for ${key}`);
  }
  return { ...value };
}

// The faults that apply to a socket of this session, or null.
export function sessionFaultsFor(faults, sessionId) {
  if (!faults) return null;
  if (faults.session_id !== undefined && faults.session_id !== sessionId) return null;
  return faults;
}
