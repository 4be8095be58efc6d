// Field readers over a parsed object: "invalid <key>" when absent or of another JSON type.
import { JsonNumber } from './json.mjs';

export class ProtocolError extends Error {}

export const WIRE_LIMIT = 1n << 53n;

export function fail(message) {
  throw new ProtocolError(message);
}

export function readNumber(obj, key) {
  const v = obj.get(key);
  if (!(v instanceof JsonNumber) || v.kind !== 'unsigned' || v.integer >= WIRE_LIMIT) fail(`invalid ${key}`);
  return Number(v.integer);
}

export function readString(obj, key) {
  const v = obj.get(key);
  if (typeof v !== 'string') fail(`invalid ${key}`);
  return v;
}

export function readBoolean(obj, key) {
  const v = obj.get(key);
  if (typeof v !== 'boolean') fail(`invalid ${key}`);
  return v;
}

export function hasVersionOne(obj) {
  const v = obj.get('v');
  return v instanceof JsonNumber && v.kind === 'unsigned' && v.integer === 1n;
}

export function sameKeySet(obj, keys) {
  return obj.size === keys.length && keys.every((k) => obj.has(k));
}

export function isWireInteger(n) {
  return Number.isSafeInteger(n) && n >= 0;
}
