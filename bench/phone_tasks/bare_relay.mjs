// The bare path a phone task's events could take at best, for bench_phone_tasks to compare with:
// a loopback WebSocket hop standing for the agent server's socket (n messages of --agent-bytes,
// sent with no pause and stamped when sent), then a bare client on the development relay's
// connect socket as the desktop, pushing one relay frame of --frame-bytes per message with one
// frame in flight (the next goes after "relay.accepted"), to a bare client as the phone, which
// stamps each frame's arrival and acknowledges it. Nothing is sealed, opened or saved.
//   node bare_relay.mjs --origin <https origin> --ca <pem> --count n --frame-bytes b --agent-bytes a
// Prints one JSON line: {"count", "window_ms" (first send to last arrival), "latencies_ms":[…]}.
import { randomBytes } from 'node:crypto';
import { readFileSync } from 'node:fs';
import https from 'node:https';
import { createRequire } from 'node:module';
import { parseArgs } from 'node:util';
import { identity } from '../../tools/phone/lib/peer.mjs';
import { CONNECT_PATH, connectHeaders, preciseNowMs } from '../../tools/phone/lib/relay-link.mjs';

const require = createRequire(new URL('../../tools/phone/package.json', import.meta.url));
const { WebSocket, WebSocketServer } = require('ws');

const { values } = parseArgs({
  options: Object.fromEntries(['origin', 'ca', 'count', 'frame-bytes', 'agent-bytes'].map((n) => [n, { type: 'string' }])),
});
const origin = values.origin;
const ca = readFileSync(values.ca);
const count = Number(values.count);
const frameBytes = Number(values['frame-bytes']);
const agentBytes = Number(values['agent-bytes']);

function post(path, body) {
  return new Promise((resolve, reject) => {
    const request = https.request(`${origin}${path}`, { method: 'POST', ca, headers: { 'content-type': 'application/json' } }, (res) => {
      let text = '';
      res.on('data', (chunk) => { text += chunk; });
      res.on('end', () => (res.statusCode === 200 ? resolve(JSON.parse(text)) : reject(new Error(`${path}: ${res.statusCode} ${text}`))));
    });
    request.on('error', reject);
    request.end(JSON.stringify(body));
  });
}

function connect(routeId, role, token, who) {
  return new Promise((resolve, reject) => {
    const socket = new WebSocket(`${origin.replace(/^https:/, 'wss:')}${CONNECT_PATH}`, {
      ca, headers: connectHeaders({ routeId, role, token, identitySeed: who.identitySeed }),
    });
    socket.once('open', () => resolve(socket));
    socket.once('error', reject);
  });
}

// A relay frame of exactly `frameBytes` characters; the relay never opens the ciphertext.
function frameText(sequence) {
  const frame = { v: 1, type: 'relay.ciphertext', message_id: randomBytes(16).toString('base64url'), sequence, ack: 0, sent_at: Date.now(), nonce: randomBytes(12).toString('base64url'), ciphertext: '' };
  frame.ciphertext = 'A'.repeat(Math.max(0, frameBytes - JSON.stringify(frame).length));
  return JSON.stringify(frame);
}

const desktop = identity();
const phone = identity();
const route = await post('/__control/routes', { desktop_public_key: desktop.identityText, mobile_public_key: phone.identityText });
const mobileSocket = await connect(route.route_id, 'mobile', route.mobile.token, phone);
const desktopSocket = await connect(route.route_id, 'desktop', route.desktop.token, desktop);

const sentAt = new Map();  // sequence -> the agent's stamp
const latencies = [];
let firstSent = Infinity;
let lastArrival = 0;
const done = new Promise((resolve) => {
  mobileSocket.on('message', (data) => {
    const at = preciseNowMs();
    const frame = JSON.parse(data.toString('utf8'));
    if (frame.type !== 'relay.ciphertext') return;
    latencies.push(at - sentAt.get(frame.sequence));
    lastArrival = at;
    mobileSocket.send(JSON.stringify({ v: 1, type: 'relay.ack', ack: frame.sequence }));
    if (latencies.length === count) resolve();
  });
});

// The desktop's end: one frame in flight.
const waiting = [];
let inFlight = false;
let sequence = 0;
const pump = () => {
  if (inFlight || waiting.length === 0) return;
  inFlight = true;
  sequence += 1;
  sentAt.set(sequence, waiting.shift());
  desktopSocket.send(frameText(sequence));
};
desktopSocket.on('message', (data) => {
  const frame = JSON.parse(data.toString('utf8'));
  if (frame.type === 'relay.accepted') {
    inFlight = false;
    pump();
  }
});

// The agent server's leg: a loopback socket whose server sends every message at once.
const agent = new WebSocketServer({ host: '127.0.0.1', port: 0 });
await new Promise((resolve) => agent.once('listening', resolve));
agent.on('connection', (socket) => {
  for (let i = 0; i < count; i++) {
    const message = { type: 'burst', data: { i, sent_at_ms: preciseNowMs(), pad: '' } };
    message.data.pad = 'x'.repeat(Math.max(0, agentBytes - JSON.stringify(message).length));
    firstSent = Math.min(firstSent, message.data.sent_at_ms);
    socket.send(JSON.stringify(message));
  }
});
const agentClient = new WebSocket(`ws://127.0.0.1:${agent.address().port}`);
agentClient.on('message', (data) => {
  waiting.push(JSON.parse(data.toString('utf8')).data.sent_at_ms);
  pump();
});

await done;
process.stdout.write(`${JSON.stringify({ count, window_ms: lastArrival - firstSent, latencies_ms: latencies })}\n`);
agentClient.close();
agent.close();
mobileSocket.close();
desktopSocket.close();
