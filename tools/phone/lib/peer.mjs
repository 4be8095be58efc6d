// Key material of the two ends of a route, as base64url texts and raw bytes.
import { randomBytes } from 'node:crypto';
import { canonical, encode as b64encode } from './base64url.mjs';
import { ed25519Public, x25519Public } from './crypto.mjs';
import { keyId } from './keys.mjs';

// A side that holds secrets (the phone here, or the desktop when a test plays it).
export function identity(identitySeed = randomBytes(32), exchangeSecret = randomBytes(32)) {
  const identityPublic = ed25519Public(identitySeed);
  const exchangePublic = x25519Public(exchangeSecret);
  return {
    identitySeed,
    exchangeSecret,
    identityText: b64encode(identityPublic),
    exchangeText: b64encode(exchangePublic),
    keyId: keyId(identityPublic),
  };
}

export function identityFromTexts(seedText, exchangeText) {
  return identity(canonical(seedText, 32), canonical(exchangeText, 32));
}
