// A device on the relay's connect socket, for the tests: it signs its upgrade like the desktop or
// the phone, keeps everything the relay sends, and sends frames the relay can route (the relay
// never opens a ciphertext, so random bytes stand for the sealed envelope).
import { randomBytes } from 'node:crypto';
import { WebSocket } from 'ws';
import { CA, b64, control, edIdentity, signedHeaders } from './helpers.mjs';

const WAIT_MS = 5000;

export function ciphertextText(sequence, ack = 0) {
  return JSON.stringify({
    v: 1, type: 'relay.ciphertext', message_id: b64(randomBytes(16)), sequence, ack, sent_at: 0, nonce: b64(randomBytes(12)), ciphertext: b64(randomBytes(48)),
  });
}

// An active route made through the control API, with both ends' identities and capabilities.
export async function linkRoute(relay) {
  const desktop = edIdentity();
  const mobile = edIdentity();
  const made = await control(relay, 'POST', 'routes', { desktop_public_key: desktop.publicText, mobile_public_key: mobile.publicText });
  return { routeId: made.route_id, desktop: { identity: desktop, token: made.desktop.token }, mobile: { identity: mobile, token: made.mobile.token } };
}

// -> { status, code } of a refused upgrade, or a device whose socket is open.
// `overrides` change the signed headers (see signedHeaders); `omit` names headers left out.
export function openDevice(relay, clock, route, role, { omit = [], ...overrides } = {}) {
  const headers = {
    ...signedHeaders({ identity: route[role].identity, token: route[role].token, routeId: route.routeId, role, method: 'GET', path: '/v1/connect', timestamp: clock.now, ...overrides }),
    'Cache-Control': 'no-store',
  };
  for (const name of omit) delete headers[name];
  const ws = new WebSocket(`wss://localhost:${relay.port}/v1/connect`, { ca: CA, headers });
  const device = {
    role,
    ws,
    messages: [], // { text } or { binary }
    arrivedAt: [], // performance.now() of each message, in step with `messages`
    listeners: new Set(),
    closed: new Promise((resolve) => ws.on('close', (code) => resolve(code))),
    send: (text) => ws.send(text),
    frames: () => device.messages.filter((m) => m.text?.startsWith('{')).map((m) => JSON.parse(m.text)),
    texts: () => device.messages.filter((m) => m.text !== undefined).map((m) => m.text),
    ciphertexts: () => device.frames().filter((f) => f.type === 'relay.ciphertext'),
    // Resolves once check(device) holds, at the latest after the relay's next messages.
    until(check, what) {
      return new Promise((resolve, reject) => {
        const listener = () => {
          if (!check(device)) return;
          clearTimeout(timer);
          device.listeners.delete(listener);
          resolve(device);
        };
        const timer = setTimeout(() => {
          device.listeners.delete(listener);
          reject(new Error(`${role}: timed out waiting for ${what}; got ${JSON.stringify(device.messages)}`));
        }, WAIT_MS);
        device.listeners.add(listener);
        listener();
      });
    },
    close: () => {
      ws.close();
      return device.closed;
    },
  };
  ws.on('message', (data, isBinary) => {
    device.messages.push(isBinary ? { binary: data.length } : { text: data.toString('utf8') });
    device.arrivedAt.push(performance.now());
    for (const listener of [...device.listeners]) listener();
  });
  ws.on('close', () => {
    for (const listener of [...device.listeners]) listener();
  });
  return new Promise((resolve) => {
    ws.on('unexpected-response', (req, res) => {
      let body = '';
      res.on('data', (c) => (body += c));
      res.on('end', () => resolve({ status: res.statusCode, code: JSON.parse(body || '{}').error?.code }));
    });
    ws.on('open', () => resolve(device));
    ws.on('error', () => {});
  });
}

// Both ends connected, each having seen the other's presence.
export async function bothOnline(relay, clock, route) {
  const desktop = await openDevice(relay, clock, route, 'desktop');
  const mobile = await openDevice(relay, clock, route, 'mobile');
  await desktop.until((d) => d.frames().some((f) => f.type === 'relay.presence' && f.state === 'online'), 'the phone online');
  return { desktop, mobile };
}

export const accepted = (device) => device.frames().filter((f) => f.type === 'relay.accepted').map((f) => f.sequence);
export const sequences = (device) => device.ciphertexts().map((f) => f.sequence);
export const errors = (device) => device.frames().filter((f) => f.type === 'relay.error').map((f) => f.code);
export const links = async (relay) => (await control(relay, 'GET', 'links')).routes;
