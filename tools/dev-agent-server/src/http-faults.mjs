// Time and size faults of REST answers, set per exact path: a late answer or none, a body padded
// to a given size, a declared length that is not the body's, a body cut short, a 200 that is not JSON.
import { HttpError, corsHeaders } from './http.mjs';

const KEYS = {
  delay_ms: (v) => Number.isInteger(v) && v >= 0,
  never: (v) => v === true,
  body_bytes: (v) => Number.isInteger(v) && v > 0,
  declared_length: (v) => Number.isInteger(v) && v >= 0,
  cut_short: (v) => v === true,
  not_json: (v) => v === true,
};
// At most one of these shapes the body.
const BODY_KEYS = ['body_bytes', 'declared_length', 'cut_short', 'not_json'];

export const NOT_JSON_BODY = 'ok: this is not JSON';

export function validateHttpFaults(value) {
  if (value === null) return new Map();
  if (value === null || typeof value !== 'object' || Array.isArray(value)) throw new HttpError(400, 'http must be an object of path to fault');
  const out = new Map();
  for (const [path, fault] of Object.entries(value)) {
    if (!path.startsWith('/')) throw new HttpError(400, `http: path ${path} must start with "/"`);
    if (fault === null || typeof fault !== 'object' || Array.isArray(fault)) throw new HttpError(400, `http ${path}: fault must be an object`);
    for (const [key, v] of Object.entries(fault)) {
      if (!KEYS[key]) throw new HttpError(400, `http ${path}: unknown fault ${key}`);
      if (!KEYS[key](v)) throw new HttpError(400, `http ${path}: invalid value for ${key}`);
    }
    if (BODY_KEYS.filter((k) => k in fault).length > 1) throw new HttpError(400, `http ${path}: at most one of ${BODY_KEYS.join(', ')}`);
    out.set(path, { ...fault });
  }
  return out;
}

// The JSON text padded to exactly `size` bytes by a leading "_pad" key, so it stays the same JSON
// object to any reader that ignores unknown keys.
export function padJson(text, size) {
  if (!text.startsWith('{')) return null;
  const start = '{"_pad":"';
  const rest = text === '{}' ? '"}' : `",${text.slice(1)}`;
  const room = size - Buffer.byteLength(start) - Buffer.byteLength(rest);
  if (room < 0) return null;
  return start + ' '.repeat(room) + rest;
}

function head(req, status, contentType, length) {
  const headers = {
    ...corsHeaders(req),
    'content-type': contentType,
    'content-length': String(length),
    'cache-control': 'no-store',
    connection: 'close',
  };
  return `HTTP/1.1 ${status} ${status === 200 ? 'OK' : 'Error'}\r\n${Object.entries(headers).map(([k, v]) => `${k}: ${v}`).join('\r\n')}\r\n\r\n`;
}

// The fault for a request path: the exact path first, else a path whose "*" segments match any
// one segment (e.g. "/v1/inbox/*/resolve").
export function faultFor(faults, path) {
  if (faults.has(path)) return faults.get(path);
  const segments = path.split('/');
  for (const [pattern, fault] of faults) {
    const parts = pattern.split('/');
    if (parts.length === segments.length && parts.every((p, i) => p === '*' || p === segments[i])) return fault;
  }
  return undefined;
}

// Writes the answer with the path's fault; `answer` is { status, bytes, type }.
// Resolves once written (never for a fault that holds the answer back).
export async function sendWithFault(req, res, fault, answer, { sleep, held }) {
  if (fault.never) {
    held.add(res);
    res.on('close', () => held.delete(res));
    return;
  }
  if (fault.delay_ms) await sleep(fault.delay_ms);
  const socket = res.socket;
  if (!socket || socket.destroyed) return;
  let { bytes } = answer;
  const type = answer.type;
  if (fault.not_json) {
    res.writeHead(200, { ...corsHeaders(req), 'content-type': 'application/json; charset=utf-8', 'cache-control': 'no-store', 'content-length': Buffer.byteLength(NOT_JSON_BODY) });
    res.end(NOT_JSON_BODY);
    return;
  }
  if (fault.body_bytes !== undefined) {
    const padded = padJson(bytes.toString('utf8'), fault.body_bytes);
    if (padded === null) throw new HttpError(500, `body_bytes ${fault.body_bytes} is too small for this answer, or the answer is not a JSON object`);
    bytes = Buffer.from(padded);
  }
  if (fault.declared_length !== undefined || fault.cut_short) {
    // Written on the raw socket: the HTTP layer would refuse a length that is not the body's.
    const declared = fault.declared_length ?? bytes.length;
    const sent = fault.cut_short ? bytes.subarray(0, Math.floor(bytes.length / 2)) : bytes.subarray(0, Math.min(bytes.length, declared));
    res.detachSocket(socket);
    socket.write(head(req, answer.status, type, declared));
    socket.end(sent);
    return;
  }
  res.writeHead(answer.status, { ...corsHeaders(req), 'content-type': type, 'content-length': bytes.length, 'cache-control': 'no-store' });
  res.end(bytes);
}
