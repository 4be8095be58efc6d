// A link end on the relay's connect socket: the signed upgrade, heartbeat texts, reconnection
// after a pause, and the end of the route (close code 4003, a relay error naming the route gone,
// or an upgrade refused with 403 or 410).
import { randomBytes } from 'node:crypto';
import { EventEmitter } from 'node:events';
import { WebSocket } from 'ws';
import { signRelayRequest } from './auth.mjs';
import { PING } from './link-end.mjs';

export const CONNECT_PATH = '/v1/connect';

// Unix time in milliseconds with microseconds, for latencies measured against another process.
export const preciseNowMs = () => Math.round((performance.timeOrigin + performance.now()) * 1000) / 1000;
const MAX_MESSAGE_BYTES = 262144;

// The six signed headers of the upgrade, and "Cache-Control: no-store".
export function connectHeaders({ routeId, role, token, identitySeed, now = Date.now }) {
  const timestamp = String(now());
  const nonce = randomBytes(16).toString('base64url');
  const signature = signRelayRequest({ seed: identitySeed, method: 'GET', path: CONNECT_PATH, routeId, role, timestamp, nonce, body: Buffer.alloc(0) });
  return {
    authorization: `Bearer ${token}`,
    'X-Tenvora-Route-Id': routeId,
    'X-Tenvora-Role': role,
    'X-Tenvora-Timestamp': timestamp,
    'X-Tenvora-Nonce': nonce,
    'X-Tenvora-Signature': signature,
    'Cache-Control': 'no-store',
  };
}

// Events: 'connected' {attempt}, 'event' (an event handed up), 'note' (one of the end's notes:
// accepted, replay, duplicate, gap, refused, relay_error, presence), 'left' {reason},
// 'disconnected' {code}, 'upgrade_refused' {status}, 'ended' {reason}.
// options: origin (https), ca, routeId, role, token, identitySeed, end (createLinkEnd),
// heartbeatMs (default 20000), reconnectMs (default 1000), now. `lastFrame` is { bytes, at_ms } of
// the last text the relay sent: its size and when it arrived, set before its events are handed up;
// once a frame's event was handed up it also holds that frame's `sequence` and `ack`.
export function openRelayLink(options) {
  const { origin, ca, end, heartbeatMs = 20000, reconnectMs = 1000 } = options;
  const link = new EventEmitter();
  let ws = null;
  let open = false;
  let stopped = false;
  let attempt = 0;
  let heartbeat = null;
  let retry = null;

  const finish = (reason) => {
    if (stopped) return;
    stopped = true;
    clearTimeout(retry);
    link.emit('ended', { reason });
    ws?.close(1000);
  };

  const apply = (socket, out) => {
    if (out.frame) link.lastFrame = { ...link.lastFrame, ...out.frame };
    for (const text of out.send) socket.send(text);
    for (const note of out.notes) link.emit('note', note);
    for (const event of out.events) link.emit('event', event);
    if (out.terminal) finish(out.terminal);
    else if (out.leave) {
      link.emit('left', { reason: out.leave });
      open = false;
      socket.close(1000);
    }
  };

  const connect = () => {
    if (stopped) return;
    attempt += 1;
    const socket = new WebSocket(`${origin.replace(/^https:/, 'wss:')}${CONNECT_PATH}`, {
      ca,
      headers: connectHeaders({ ...options, now: options.now ?? Date.now }),
      maxPayload: MAX_MESSAGE_BYTES,
    });
    ws = socket;
    socket.on('open', () => {
      open = true;
      link.emit('connected', { attempt });
      heartbeat = setInterval(() => socket.send(PING), heartbeatMs);
      socket.send(PING);
      apply(socket, end.connected());
    });
    socket.on('message', (data, isBinary) => {
      if (isBinary || ws !== socket || !open) return;
      link.lastFrame = { bytes: data.length, at_ms: preciseNowMs() };
      apply(socket, end.receive(data.toString('utf8')));
    });
    socket.on('unexpected-response', (_req, res) => {
      res.resume();
      link.emit('upgrade_refused', { status: res.statusCode });
      if (res.statusCode === 403 || res.statusCode === 410) finish(`upgrade_refused:${res.statusCode}`);
      socket.terminate();
    });
    socket.on('error', () => {});
    socket.on('close', (code) => {
      clearInterval(heartbeat);
      if (ws !== socket) return;
      open = false;
      link.emit('disconnected', { code });
      if (code === 4003) finish('closed:4003');
      if (!stopped) retry = setTimeout(connect, reconnectMs);
    });
  };

  link.queue = (event) => {
    const sequence = end.queue(event);
    if (open) apply(ws, end.flush());
    return sequence;
  };
  link.counters = () => ({ ...end.counters(), connections: attempt });
  link.state = () => end.state();
  link.isOpen = () => open;
  // Ends the link for good; resolves once the socket is closed.
  link.close = () => new Promise((resolve) => {
    stopped = true;
    clearTimeout(retry);
    if (!ws || ws.readyState === WebSocket.CLOSED) return resolve();
    ws.once('close', () => resolve());
    ws.close(1000);
  });
  connect();
  return link;
}
