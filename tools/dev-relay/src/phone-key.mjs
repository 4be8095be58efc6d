// An Ed25519 key pair from a 32-byte seed, for the control API's stand-in phone.
import { createPrivateKey, createPublicKey, randomBytes } from 'node:crypto';
import { encode } from './b64.mjs';

const PKCS8_ED25519_PREFIX = Buffer.from('302e020100300506032b657004220420', 'hex');

export function phoneKey(seed = randomBytes(32)) {
  const privateKey = createPrivateKey({ key: Buffer.concat([PKCS8_ED25519_PREFIX, seed]), format: 'der', type: 'pkcs8' });
  return { seedText: encode(seed), publicKeyText: createPublicKey(privateKey).export({ format: 'jwk' }).x };
}
