// Signed relay request headers, as the relay checks them (and as a test builds them).
import { createHash } from 'node:crypto';
import { canonical, encode as b64encode } from './base64url.mjs';
import { ed25519Sign, ed25519Verify } from './crypto.mjs';
import { join } from './join.mjs';
import { RELAY_AUTH_LABEL } from './labels.mjs';

export function relayAuthText({ method, path, routeId, role, timestamp, nonce, body }) {
  const bodyHash = b64encode(createHash('sha256').update(body ?? Buffer.alloc(0)).digest());
  return join([RELAY_AUTH_LABEL, method, path, routeId, role, timestamp, nonce, bodyHash]);
}

export function signRelayRequest({ seed, ...request }) {
  return b64encode(ed25519Sign(seed, Buffer.from(relayAuthText(request), 'utf8')));
}

// headers: object with lower-case names. True when the signature verifies under identityText.
export function verifyRelayHeaders({ headers, method, path, body, identityText }) {
  const text = relayAuthText({
    method,
    path,
    routeId: headers['x-tenvora-route-id'],
    role: headers['x-tenvora-role'],
    timestamp: headers['x-tenvora-timestamp'],
    nonce: headers['x-tenvora-nonce'],
    body,
  });
  const signature = canonical(headers['x-tenvora-signature'] ?? '', 64);
  const key = canonical(identityText, 32);
  return Boolean(key && signature) && ed25519Verify(key, Buffer.from(text, 'utf8'), signature);
}
