// Canonical base64url without padding, and the key id of an Ed25519 public key.
import { createHash, randomBytes } from 'node:crypto';

const ALPHABET = /^[A-Za-z0-9_-]*$/;

export function encode(bytes) {
  return Buffer.from(bytes).toString('base64url');
}

// The bytes of a canonical text of exactly `length` bytes, else null.
export function canonical(text, length) {
  if (typeof text !== 'string' || !ALPHABET.test(text)) return null;
  const bytes = Buffer.from(text, 'base64url');
  // Node tolerates stray trailing bits and odd lengths; re-encoding exposes both.
  if (bytes.length !== length || encode(bytes) !== text) return null;
  return bytes;
}

export function randomText(length) {
  return encode(randomBytes(length));
}

export function keyIdOf(publicKeyText) {
  const bytes = canonical(publicKeyText, 32);
  return encode(createHash('sha256').update(bytes).digest().subarray(0, 16));
}
