// End-to-end events: compact JSON in a fixed key order, read strictly.
import { randomBytes } from 'node:crypto';
import { encode as b64encode } from './base64url.mjs';
import { COMMON_KEYS, typeInfo } from './event-types.mjs';
import { fail, hasVersionOne, readBoolean, readNumber, readString, sameKeySet } from './fields.mjs';
import { isObject, parse, writeObject } from './json.mjs';
import { validateEvent } from './validation.mjs';

export const MAX_EVENT_BYTES = 65536;

export function randomId() {
  return b64encode(randomBytes(16));
}

// { type, payload } plus the common fields; created with a random id and the current time.
export function createEvent(deviceId, sessionId, type, payload, options) {
  const event = { event_id: randomId(), device_id: deviceId, session_id: sessionId, created_at: Date.now(), type, payload };
  validateEvent(event, options);
  return event;
}

export function expectedFields(type) {
  const info = typeInfo(type);
  if (!info) fail('unsupported Remote event type');
  return [...COMMON_KEYS, ...info.fields.map((f) => f.key)];
}

export function encodeEvent(event, options) {
  if (!typeInfo(event.type)) fail('unsupported Remote event type');
  validateEvent(event, options);
  const info = typeInfo(event.type);
  const text = writeObject([
    ['v', 1], ['type', event.type], ['event_id', event.event_id], ['device_id', event.device_id],
    ['session_id', event.session_id], ['created_at', event.created_at],
    ...info.fields.map((f) => [f.key, event.payload[f.key]]),
  ]);
  if (Buffer.byteLength(text, 'utf8') > MAX_EVENT_BYTES) fail('Remote event is too large');
  return text;
}

const READ = { s: readString, n: readNumber, b: readBoolean };

// bytes: Buffer or string of UTF-8 JSON.
export function decodeEvent(bytes, options) {
  const buf = typeof bytes === 'string' ? Buffer.from(bytes, 'utf8') : bytes;
  if (buf.length === 0 || buf.length > MAX_EVENT_BYTES) fail('Remote event is too large');
  const o = parse(buf);
  if (!isObject(o)) fail('invalid Remote event');
  if (!hasVersionOne(o)) fail('unsupported Remote event version');
  const type = readString(o, 'type');
  const keys = expectedFields(type);
  if (!sameKeySet(o, keys)) fail('unexpected Remote event fields');
  const payload = {};
  for (const f of typeInfo(type).fields) payload[f.key] = READ[f.kind](o, f.key);
  const event = {
    event_id: readString(o, 'event_id'),
    device_id: readString(o, 'device_id'),
    session_id: readString(o, 'session_id'),
    created_at: readNumber(o, 'created_at'),
    type,
    payload,
  };
  validateEvent(event, options);
  return event;
}
