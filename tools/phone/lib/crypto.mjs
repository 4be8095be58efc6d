// Raw-key Ed25519, X25519 and AES-256-GCM over node:crypto.
import { createCipheriv, createDecipheriv, createPrivateKey, createPublicKey, diffieHellman, sign, verify } from 'node:crypto';

const ED25519_PKCS8 = Buffer.from('302e020100300506032b657004220420', 'hex');
const X25519_PKCS8 = Buffer.from('302e020100300506032b656e04220420', 'hex');

const privateKey = (prefix, raw) => createPrivateKey({ key: Buffer.concat([prefix, raw]), format: 'der', type: 'pkcs8' });
const rawPublic = (key) => Buffer.from(createPublicKey(key).export({ format: 'jwk' }).x, 'base64url');
const publicKey = (crv, raw) => createPublicKey({ key: { kty: 'OKP', crv, x: Buffer.from(raw).toString('base64url') }, format: 'jwk' });

export function ed25519Public(seed) {
  return rawPublic(privateKey(ED25519_PKCS8, seed));
}
export function ed25519Sign(seed, message) {
  return sign(null, message, privateKey(ED25519_PKCS8, seed));
}
export function ed25519Verify(publicRaw, message, signature) {
  try {
    return verify(null, message, publicKey('Ed25519', publicRaw), signature);
  } catch {
    return false;
  }
}
export function x25519Public(secret) {
  return rawPublic(privateKey(X25519_PKCS8, secret));
}
// null for a low-order peer key: OpenSSL refuses the all-zero result, and so does the protocol.
export function x25519Shared(secret, otherPublicRaw) {
  try {
    return diffieHellman({ privateKey: privateKey(X25519_PKCS8, secret), publicKey: publicKey('X25519', otherPublicRaw) });
  } catch {
    return null;
  }
}
export function gcmSeal(key, nonce, aad, plaintext) {
  const c = createCipheriv('aes-256-gcm', key, nonce, { authTagLength: 16 });
  c.setAAD(aad);
  return Buffer.concat([c.update(plaintext), c.final(), c.getAuthTag()]);
}
export function gcmOpen(key, nonce, aad, sealed) {
  if (sealed.length < 16) return null;
  try {
    const d = createDecipheriv('aes-256-gcm', key, nonce, { authTagLength: 16 });
    d.setAAD(aad);
    d.setAuthTag(sealed.subarray(sealed.length - 16));
    return Buffer.concat([d.update(sealed.subarray(0, sealed.length - 16)), d.final()]);
  } catch {
    return null;
  }
}
