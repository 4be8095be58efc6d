// The development model host: HTTPS on loopback with the development relay's test certificate,
// one model file under a path ending in ggml-base.en.bin, and a control API whose fault switches
// make the download go wrong in each way the desktop must survive.
import { createHash, randomFillSync } from 'node:crypto';
import { readFileSync } from 'node:fs';
import { createServer } from 'node:https';
import { fileURLToPath } from 'node:url';

const CERTS = new URL('../../dev-relay/certs/', import.meta.url);
export const CA_PATH = fileURLToPath(new URL('ca.pem', CERTS));
export const MODEL_PATH = '/models/ggml-base.en.bin';
const REDIRECTED_PATH = '/moved/ggml-base.en.bin';
const PIECE = 65536;

export const FAULTS = [
  'status_404',
  'status_500',
  'cut', // the full length declared, part sent, the connection closed
  'short', // a clean end before the full size: the shorter length declared
  'oversize', // keeps sending past the size (declared unless `declare_length` is false)
  'corrupt', // the right size with one byte changed
  'stall', // stops after `stall_after` bytes and keeps the connection open
  'trickle', // one byte every `trickle_ms`
  'hold', // keeps back the last `hold_bytes` until POST /__control/release
  'redirect', // 302 to another https path on this host
  'redirect_http', // 302 to the same path over plain http
];

const DEFAULTS = { stall_after: 1_000_000, trickle_ms: 2000, hold_bytes: 4096, declare_length: true, extra_bytes: 4 * PIECE };

function generated(size) {
  const bytes = Buffer.allocUnsafe(size);
  randomFillSync(bytes);
  return bytes;
}

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// Resolves when the response can take more, or is gone; no listener stays behind.
function drained(res) {
  return new Promise((resolve) => {
    const done = () => {
      res.off('drain', done);
      res.off('close', done);
      resolve();
    };
    res.on('drain', done);
    res.on('close', done);
  });
}

export async function startDevModelHost({ host = '127.0.0.1', port = 0, file, size = 1_000_000 } = {}) {
  let model = file ? readFileSync(file) : generated(size);
  let digest = createHash('sha256').update(model).digest('hex');
  const state = { faults: new Set(), options: { ...DEFAULTS }, requests: 0, bytes: 0, paths: [] };
  let release = null; // resolves the held bytes
  let held = new Promise((resolve) => (release = resolve));
  const sockets = new Set();
  let origin = '';

  const control = (req, res, path, body) => {
    if (req.method === 'GET' && path === '/__control/requests')
      return { requests: state.requests, bytes: state.bytes, paths: state.paths };
    if (req.method === 'POST' && path === '/__control/release') {
      release();
      return { released: true };
    }
    if (req.method === 'POST' && path === '/__control/state') {
      const wanted = body ? JSON.parse(body) : {};
      const unknown = (wanted.faults ?? []).filter((f) => !FAULTS.includes(f));
      if (unknown.length) {
        res.statusCode = 400;
        return { error: `unknown fault ${unknown.join(', ')}` };
      }
      if (wanted.size !== undefined) {
        model = generated(wanted.size);
        digest = createHash('sha256').update(model).digest('hex');
      }
      state.faults = new Set(wanted.faults ?? []);
      state.options = { ...DEFAULTS, ...(wanted.options ?? {}) };
      state.requests = 0;
      state.bytes = 0;
      state.paths = [];
      held = new Promise((resolve) => (release = resolve));
      return { url: `${origin}${MODEL_PATH}`, size: model.length, sha256: digest, faults: [...state.faults] };
    }
    res.statusCode = 404;
    return { error: 'unknown control call' };
  };

  // Writes `bytes` in pieces, waiting for the socket to drain; false once the client is gone.
  const send = async (res, bytes, { pace } = {}) => {
    for (let at = 0; at < bytes.length; ) {
      if (res.destroyed) return false;
      const piece = bytes.subarray(at, at + (pace ? 1 : PIECE));
      at += piece.length;
      state.bytes += piece.length;
      if (!res.write(piece)) await drained(res);
      if (pace) await sleep(pace);
    }
    return !res.destroyed;
  };

  const serveModel = async (req, res) => {
    const f = state.faults;
    const o = state.options;
    if (f.has('status_404')) return res.writeHead(404).end('not found');
    if (f.has('status_500')) return res.writeHead(500).end('server error');
    let body = model;
    if (f.has('corrupt')) {
      body = Buffer.from(model);
      body[Math.floor(body.length / 2)] ^= 0xff;
    }
    if (f.has('oversize')) body = Buffer.concat([model, generated(o.extra_bytes)]);
    if (f.has('short')) body = model.subarray(0, Math.floor(model.length / 2));
    const headers = { 'content-type': 'application/octet-stream' };
    if (!(f.has('oversize') && !o.declare_length)) headers['content-length'] = f.has('cut') ? model.length : body.length;
    res.writeHead(200, headers);
    if (f.has('cut')) {
      await send(res, body.subarray(0, Math.floor(body.length / 2)));
      return res.destroy();
    }
    if (f.has('stall')) {
      await send(res, body.subarray(0, o.stall_after));
      return; // the connection stays open until the client gives up
    }
    if (f.has('trickle')) return (await send(res, body, { pace: o.trickle_ms })) && res.end();
    if (f.has('hold')) {
      const keep = Math.min(o.hold_bytes, body.length);
      if (!(await send(res, body.subarray(0, body.length - keep)))) return;
      await held;
      return (await send(res, body.subarray(body.length - keep))) && res.end();
    }
    return (await send(res, body)) && res.end();
  };

  const handle = async (req, res, body) => {
    const path = new URL(req.url, 'https://localhost').pathname;
    if (path.startsWith('/__control/')) {
      const reply = control(req, res, path, body);
      res.setHeader('content-type', 'application/json');
      return res.end(JSON.stringify(reply));
    }
    if (req.method !== 'GET' || (path !== MODEL_PATH && path !== REDIRECTED_PATH)) return res.writeHead(404).end('not found');
    state.requests++;
    state.paths.push(path);
    const f = state.faults;
    if (path === MODEL_PATH && f.has('redirect')) return res.writeHead(302, { location: `${origin}${REDIRECTED_PATH}` }).end();
    if (path === MODEL_PATH && f.has('redirect_http'))
      return res.writeHead(302, { location: `${origin.replace('https:', 'http:')}${REDIRECTED_PATH}` }).end();
    return serveModel(req, res);
  };

  const server = createServer(
    {
      cert: readFileSync(new URL('server.pem', CERTS)),
      key: readFileSync(new URL('server-key.pem', CERTS)),
    },
    (req, res) => {
      const chunks = [];
      req.on('data', (c) => chunks.push(c));
      req.on('end', () =>
        handle(req, res, Buffer.concat(chunks).toString('utf8')).catch((err) => {
          process.stderr.write(`dev-model-host: ${err.stack}\n`);
          res.destroy();
        }),
      );
    },
  );
  server.on('secureConnection', (socket) => {
    sockets.add(socket);
    socket.on('close', () => sockets.delete(socket));
  });
  await new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(port, host, resolve);
  });
  const actual = server.address().port;
  origin = `https://localhost:${actual}`;
  return {
    origin,
    port: actual,
    get url() {
      return `${origin}${MODEL_PATH}`;
    },
    get size() {
      return model.length;
    },
    get sha256() {
      return digest;
    },
    close() {
      release();
      for (const socket of sockets) socket.destroy();
      return new Promise((resolve) => server.close(() => resolve()));
    },
  };
}
