// Key ids, the session and type hashes and the route's link key.
import { createHash, hkdfSync } from 'node:crypto';
import { canonical, encode as b64encode } from './base64url.mjs';
import { x25519Shared } from './crypto.mjs';
import { fail } from './fields.mjs';
import { join } from './join.mjs';
import { LINK_KEY_LABEL, LINK_SALT_LABEL, SESSION_HASH_LABEL, TYPE_HASH_LABEL } from './labels.mjs';

const sha256 = (data) => createHash('sha256').update(data).digest();

export function keyId(identityPublic) {
  return b64encode(sha256(identityPublic).subarray(0, 16));
}

export function sessionHash(sessionId) {
  return sha256(Buffer.from(join([SESSION_HASH_LABEL, sessionId]), 'utf8')).subarray(0, 16);
}

export function typeHash(type) {
  return sha256(Buffer.from(join([TYPE_HASH_LABEL, type]), 'utf8')).subarray(0, 16);
}

// The desktop's texts always come first in the info, whichever side derives the key.
// ownExchangeSecret: this side's X25519 secret; otherExchangeText: the other side's public key.
export function linkKey({ ownExchangeSecret, otherExchangeText, routeId, desktopIdentityText, mobileIdentityText, desktopExchangeText, mobileExchangeText }) {
  const other = canonical(otherExchangeText, 32);
  if (!other) fail('invalid peer exchange key');
  const shared = x25519Shared(ownExchangeSecret, other);
  if (!shared) fail('invalid peer exchange key');
  const salt = sha256(Buffer.from(join([LINK_SALT_LABEL, routeId]), 'utf8'));
  const info = Buffer.from(join([LINK_KEY_LABEL, routeId, desktopIdentityText, mobileIdentityText, desktopExchangeText, mobileExchangeText]), 'utf8');
  const key = Buffer.from(hkdfSync('sha256', shared, salt, info, 32));
  shared.fill(0);
  return key;
}
