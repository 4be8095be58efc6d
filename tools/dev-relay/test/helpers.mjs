// Shared test plumbing: a relay on a fake clock, an HTTPS client trusting the test CA, and a
// desktop that signs its requests with node:crypto.
import { createHash, createPrivateKey, createPublicKey, randomBytes, sign } from 'node:crypto';
import { readFileSync } from 'node:fs';
import { request } from 'node:https';
import { startDevRelay } from '../src/relay.mjs';

export const CA = readFileSync(new URL('../certs/ca.pem', import.meta.url));
export const AUTH_LABEL = 'tenvora-relay/auth/v1';
export const b64 = (bytes) => Buffer.from(bytes).toString('base64url');
export const sha256 = (data) => createHash('sha256').update(data).digest();
export const keyIdOf = (publicKeyText) => b64(sha256(Buffer.from(publicKeyText, 'base64url')).subarray(0, 16));

export async function startRelay(options = {}) {
  const clock = { now: 1_800_000_000_000 };
  const relay = await startDevRelay({ host: '127.0.0.1', port: 0, now: () => clock.now, ...options });
  return { relay, clock };
}

// One HTTPS exchange. -> { status, headers, text, json, aborted } or { error } when no reply came;
// with `timeoutMs`, { error, timedOut: true } when none came within it.
export function http(origin, method, path, { body, headers = {}, timeoutMs } = {}) {
  const payload = body === undefined ? undefined : typeof body === 'string' ? body : JSON.stringify(body);
  return new Promise((resolve) => {
    const req = request(new URL(path, origin), { method, ca: CA, agent: false, headers: { 'content-type': 'application/json', ...headers } }, (res) => {
      const chunks = [];
      const done = (aborted) => {
        const text = Buffer.concat(chunks).toString('utf8');
        let json;
        try {
          json = JSON.parse(text);
        } catch {
          json = undefined;
        }
        resolve({ status: res.statusCode, headers: res.headers, text, json, aborted });
      };
      res.on('data', (c) => chunks.push(c));
      res.on('end', () => done(false));
      res.on('aborted', () => done(true));
      res.on('error', () => done(true));
    });
    req.on('error', (error) => resolve({ error }));
    if (timeoutMs !== undefined) {
      req.setTimeout(timeoutMs, () => {
        resolve({ error: new Error('no reply in time'), timedOut: true });
        req.destroy();
      });
    }
    req.end(payload);
  });
}

export const control = async (relay, method, path, body) => (await http(relay.origin, method, `/__control/${path}`, { body })).json;

const PKCS8_PREFIX = Buffer.from('302e020100300506032b657004220420', 'hex');

// An Ed25519 identity from a seed, with its public key text and key id.
export function edIdentity(seed = randomBytes(32)) {
  const privateKey = createPrivateKey({ key: Buffer.concat([PKCS8_PREFIX, seed]), format: 'der', type: 'pkcs8' });
  const publicText = createPublicKey(privateKey).export({ format: 'jwk' }).x;
  return { seed, privateKey, publicText, keyId: keyIdOf(publicText) };
}

// The six signed headers, each part overridable so a test can break exactly one.
export function signedHeaders({ identity, token, routeId, role, method, path, body = '', timestamp, nonce = b64(randomBytes(16)), signedBody = body, signedRouteId = routeId }) {
  const text = [AUTH_LABEL, method, path, signedRouteId, role, String(timestamp), nonce, b64(sha256(Buffer.from(signedBody)))].join('\n');
  return {
    authorization: `Bearer ${token}`,
    'X-Tenvora-Route-Id': routeId,
    'X-Tenvora-Role': role,
    'X-Tenvora-Timestamp': String(timestamp),
    'X-Tenvora-Nonce': nonce,
    'X-Tenvora-Signature': b64(sign(null, Buffer.from(text, 'utf8'), identity.privateKey)),
  };
}

export async function startPairing(relay, desktop) {
  const reply = await http(relay.origin, 'POST', '/v1/pairings', { body: { desktop_public_key: desktop.publicText } });
  return reply.json;
}

export const refreshBody = (p) => ({ approve: false, desktop_confirm_token: p.desktop_confirm_token, mobile_public_key: null, pairing_id: p.pairing_id, route_id: p.route_id });
export const confirmBody = (p, mobileKey) => ({ approve: true, desktop_confirm_token: p.desktop_confirm_token, mobile_public_key: mobileKey, pairing_id: p.pairing_id, route_id: p.route_id });
export const cancelBody = (p) => ({ desktop_confirm_token: p.desktop_confirm_token, pairing_id: p.pairing_id, route_id: p.route_id });

// A started and claimed pairing; the phone is played through the control API.
export async function claimedPairing(relay, desktop = edIdentity(), phoneSeed = randomBytes(32)) {
  const pairing = await startPairing(relay, desktop);
  const claim = await control(relay, 'POST', 'claim', { pairing_id: pairing.pairing_id, pairing_token: pairing.pairing_token, route_id: pairing.route_id, mobile_identity_seed: b64(phoneSeed) });
  return { desktop, pairing, phone: edIdentity(phoneSeed), claim };
}

// A confirmed route: the desktop's capability and the phone's, read back from the relay.
export async function pairedRoute(relay) {
  const claimed = await claimedPairing(relay);
  const confirmed = await http(relay.origin, 'POST', '/v1/pairings/desktop-confirm', { body: confirmBody(claimed.pairing, claimed.phone.publicText) });
  const state = await control(relay, 'GET', 'state');
  const mobile = state.capabilities.find((c) => c.route_id === claimed.pairing.route_id && c.role === 'mobile');
  return { ...claimed, routeId: claimed.pairing.route_id, desktopToken: confirmed.json.capability.token, mobileToken: mobile.token };
}
