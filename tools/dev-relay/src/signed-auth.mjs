// Verification of the six signed request headers. The first failing check decides the code.
import { createHash, createPublicKey, verify } from 'node:crypto';
import { canonical, encode } from './b64.mjs';

export const RELAY_AUTH_LABEL = 'tenvora-relay/auth/v1';

const HEADERS = ['authorization', 'x-tenvora-route-id', 'x-tenvora-role', 'x-tenvora-timestamp', 'x-tenvora-nonce', 'x-tenvora-signature'];

export function signedText({ method, path, routeId, role, timestamp, nonce, body }) {
  const bodyHash = encode(createHash('sha256').update(body).digest());
  return [RELAY_AUTH_LABEL, method, path, routeId, role, timestamp, nonce, bodyHash].join('\n');
}

function signatureValid(publicKeyText, text, signatureText) {
  const signature = canonical(signatureText, 64);
  if (!signature) return false;
  const key = createPublicKey({ key: { kty: 'OKP', crv: 'Ed25519', x: publicKeyText }, format: 'jwk' });
  return verify(null, Buffer.from(text, 'utf8'), key, signature);
}

function forgetOldNonces(nonces, now) {
  for (const [nonce, until] of nonces) if (until <= now) nonces.delete(nonce);
}

// -> { ok: true, capability } or { ok: false, code }. A nonce is remembered only once the whole
// request has verified, so a forged request cannot use up a nonce.
export function verifySignedRequest({ store, config, now, method, path, headers, body }) {
  const fail = (code) => ({ ok: false, code });
  if (!HEADERS.every((h) => typeof headers[h] === 'string')) return fail('missing_auth');
  const bearer = /^Bearer (.+)$/.exec(headers.authorization);
  if (!bearer) return fail('missing_auth');
  const capability = canonical(bearer[1], 32) && store.capabilities.get(bearer[1]);
  if (!capability) return fail('unknown_capability');
  const routeId = headers['x-tenvora-route-id'];
  const role = headers['x-tenvora-role'];
  if (routeId !== capability.routeId) return fail('route_mismatch');
  if (role !== capability.role) return fail('role_mismatch');
  const timestamp = headers['x-tenvora-timestamp'];
  if (!/^\d{1,16}$/.test(timestamp) || Math.abs(now - Number(timestamp)) > config.timestampWindowMs) return fail('stale_timestamp');
  const nonce = headers['x-tenvora-nonce'];
  if (!canonical(nonce, 16)) return fail('invalid_nonce');
  forgetOldNonces(store.nonces, now);
  if (store.nonces.has(nonce)) return fail('nonce_replayed');
  const text = signedText({ method, path, routeId, role, timestamp, nonce, body });
  if (!signatureValid(capability.publicKey, text, headers['x-tenvora-signature'])) return fail('invalid_signature');
  store.nonces.set(nonce, now + config.nonceHorizonMs);
  return { ok: true, capability };
}

export function describeAuth(result) {
  if (!result.ok) return { ok: false, code: result.code };
  const c = result.capability;
  return { ok: true, route_id: c.routeId, role: c.role, key_id: c.keyId, revoked: c.revoked };
}
