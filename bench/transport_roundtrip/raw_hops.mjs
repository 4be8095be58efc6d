// The bare path a round trip could take at best, for bench_transport_roundtrip to compare with:
// three processes on loopback as in the real run — a plain WebSocket forwarder standing for the
// relay, an echo peer standing for the desktop, and this process as the phone — so each way is two
// WebSocket hops (phone → forwarder → echo peer, and back). Nothing is sealed, opened or saved.
// The phone sends one frame of --frame-bytes at a time and the next once the echo is back.
//   node raw_hops.mjs --count n --frame-bytes b [--warm-up w] [--limit-ms l]
// Prints one JSON line: {"count", "frame_bytes", "latencies_ms":[…]} (the w warm-up round trips
// are left out). A run that takes longer than l ms (default 60,000) ends with an error.
import { fork } from 'node:child_process';
import { createRequire } from 'node:module';
import { parseArgs } from 'node:util';

const require = createRequire(new URL('../../tools/phone/package.json', import.meta.url));
const { WebSocket, WebSocketServer } = require('ws');

const { values } = parseArgs({
  options: Object.fromEntries(['count', 'frame-bytes', 'warm-up', 'limit-ms', 'role', 'upstream'].map((n) => [n, { type: 'string' }])),
});

const listen = async () => {
  const server = new WebSocketServer({ host: '127.0.0.1', port: 0 });
  await new Promise((resolve, reject) => {
    server.once('listening', resolve);
    server.once('error', reject);
  });
  return server;
};

const connect = (url) => new Promise((resolve, reject) => {
  const socket = new WebSocket(url);
  socket.once('open', () => resolve(socket));
  socket.once('error', reject);
});

// The desktop's stand-in: each text goes back as it came.
async function echoPeer() {
  const server = await listen();
  server.on('connection', (socket) => socket.on('message', (data, isBinary) => socket.send(data, { binary: isBinary })));
  if (process.connected) process.send({ port: server.address().port });
}

// The relay's stand-in: each client gets its own upstream socket; texts pass both ways untouched.
async function forwarder() {
  const server = await listen();
  server.on('connection', async (client) => {
    const pending = [];
    client.on('message', (data, isBinary) => pending.push([data, isBinary]));
    const upstream = await connect(values.upstream);
    upstream.on('message', (data, isBinary) => client.send(data, { binary: isBinary }));
    client.removeAllListeners('message');
    client.on('message', (data, isBinary) => upstream.send(data, { binary: isBinary }));
    for (const [data, isBinary] of pending) upstream.send(data, { binary: isBinary });
    client.on('close', () => upstream.close());
  });
  if (process.connected) process.send({ port: server.address().port });
}

// Starts this script in another role; resolves with the port it listens on.
function start(role, args = []) {
  const child = fork(new URL(import.meta.url).pathname, [`--role=${role}`, ...args], { stdio: ['ignore', 'ignore', 'inherit', 'ipc'] });
  const port = new Promise((resolve, reject) => {
    child.once('message', (m) => resolve(m.port));
    child.once('exit', (code) => reject(new Error(`${role} ended with ${code}`)));
  });
  return { child, port };
}

// A frame of exactly `frameBytes` characters, shaped like a relay frame.
function frameText(sequence, frameBytes) {
  const frame = { v: 1, type: 'relay.ciphertext', sequence, ack: 0, ciphertext: '' };
  frame.ciphertext = 'A'.repeat(Math.max(0, frameBytes - JSON.stringify(frame).length));
  return JSON.stringify(frame);
}

async function phone() {
  const count = Number(values.count);
  const frameBytes = Number(values['frame-bytes']);
  const warmUp = Number(values['warm-up'] ?? 20);
  if (!(count > 0) || !(frameBytes > 0) || !(warmUp >= 0)) throw new Error('--count and --frame-bytes must be positive');
  const limitMs = Number(values['limit-ms'] ?? 60000);
  setTimeout(() => {
    process.stderr.write(`raw_hops: no result within ${limitMs} ms\n`);
    process.exit(1);
  }, limitMs).unref();
  const echo = start('echo');
  const relay = start('forwarder', [`--upstream=ws://127.0.0.1:${await echo.port}`]);
  const children = [echo.child, relay.child];
  try {
    const socket = await connect(`ws://127.0.0.1:${await relay.port}`);
    const latencies = [];
    let sentAt = 0;
    let sequence = 0;
    let settle;
    socket.on('message', (data) => {
      const at = performance.now();
      const frame = JSON.parse(data.toString('utf8'));
      if (frame.sequence !== sequence) throw new Error(`echo of ${frame.sequence}, expected ${sequence}`);
      if (sequence > warmUp) latencies.push(at - sentAt);
      settle();
    });
    for (let i = 0; i < warmUp + count; i++) {
      sequence += 1;
      const back = new Promise((resolve) => (settle = resolve));
      const text = frameText(sequence, frameBytes);
      sentAt = performance.now();
      socket.send(text);
      await back;
    }
    socket.close();
    process.stdout.write(`${JSON.stringify({ count, frame_bytes: frameBytes, latencies_ms: latencies })}\n`);
  } finally {
    for (const child of children) child.kill();
  }
}

// A helper ends with the phone that started it.
if (values.role) process.on('disconnect', () => process.exit(0));
const roles = { echo: echoPeer, forwarder, undefined: phone };
await roles[values.role]();
