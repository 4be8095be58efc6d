// Reading and checking request bodies: size limit, one JSON object, exact member names.
import { RelayError, refuse } from './errors.mjs';

export const BODY_LIMIT = 16384;

export function readBody(req, limit = BODY_LIMIT) {
  return new Promise((resolve, reject) => {
    const chunks = [];
    let size = 0;
    let tooLarge = false;
    req.on('data', (chunk) => {
      size += chunk.length;
      if (size > limit) tooLarge = true;
      else chunks.push(chunk);
    });
    req.on('end', () => resolve({ bytes: Buffer.concat(chunks), tooLarge }));
    req.on('error', reject);
  });
}

export function parseObject(bytes) {
  let value;
  try {
    value = JSON.parse(bytes.toString('utf8'));
  } catch {
    throw new RelayError(400, 'invalid_request', 'the body is not JSON');
  }
  if (value === null || typeof value !== 'object' || Array.isArray(value)) refuse(400, 'invalid_request', 'the body is not a JSON object');
  return value;
}

// Member name -> check; every named member must be there and no other.
export function requireShape(body, shape) {
  const names = Object.keys(shape);
  const keys = Object.keys(body);
  if (keys.length !== names.length || !names.every((n) => Object.hasOwn(body, n))) {
    refuse(400, 'invalid_request', `the body must hold exactly ${names.join(', ')}`);
  }
  for (const [name, check] of Object.entries(shape)) {
    if (!check(body[name])) refuse(400, 'invalid_request', `invalid ${name}`);
  }
  return body;
}
