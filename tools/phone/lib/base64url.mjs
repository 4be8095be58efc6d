// Base64url without padding, read strictly: one text per byte string.
const ALPHABET = /^[A-Za-z0-9_-]*$/;

export function encode(bytes) {
  return Buffer.from(bytes).toString('base64url');
}

// Returns a Buffer, or null when the text is not strict unpadded base64url.
export function decode(text) {
  if (typeof text !== 'string' || !ALPHABET.test(text) || text.length % 4 === 1) return null;
  const bytes = Buffer.from(text, 'base64url');
  // Node ignores stray low bits of the last character; re-encoding exposes them.
  if (encode(bytes) !== text) return null;
  return bytes;
}

// Canonical base64url of exactly n bytes.
export function canonical(text, n) {
  const bytes = decode(text);
  return bytes && bytes.length === n ? bytes : null;
}
