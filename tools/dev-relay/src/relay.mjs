// The development relay: HTTPS on loopback with the test certificate, the relay calls the
// desktop and the phone use, and the control API for tests.
import { readFileSync } from 'node:fs';
import { createServer } from 'node:https';
import { fileURLToPath } from 'node:url';
import { resolveDurations } from './config.mjs';
import { createConnectEndpoint } from './connect.mjs';
import { artifactRequest, closeArtifactStore, isArtifactPath, openArtifactStore } from './artifact-calls.mjs';
import { controlCall } from './control.mjs';
import { RelayError, errorBody, refuse } from './errors.mjs';
import { applyFault, holdsReply } from './faults.mjs';
import { createHeld } from './held.mjs';
import { createLinkFaults } from './link-faults.mjs';
import { createShaping } from './link-shaping.mjs';
import { createLinks } from './links.mjs';
import { cancel, claim, confirm, mobileStatus, refresh, start } from './pairing-calls.mjs';
import { sendReply } from './reply.mjs';
import { parseObject, readBody } from './request-body.mjs';
import { revoke, routeStatus } from './signed-calls.mjs';
import { describeAuth, verifySignedRequest } from './signed-auth.mjs';
import { createStore } from './store.mjs';

const CERTS = new URL('../certs/', import.meta.url);
export const CA_PATH = fileURLToPath(new URL('ca.pem', CERTS));

function approves(bytes) {
  try {
    return JSON.parse(bytes.toString('utf8'))?.approve === true;
  } catch {
    return false;
  }
}

const CALLS = {
  'POST /v1/pairings': { fault: () => 'start', run: start },
  'POST /v1/pairings/desktop-confirm': {
    fault: (bytes) => (approves(bytes) ? 'confirm' : 'refresh'),
    run: (ctx, body) => (body.approve === true ? confirm : refresh)(ctx, body),
  },
  'POST /v1/pairings/cancel': { fault: () => 'cancel', run: cancel },
  'POST /v1/pairings/claim': { fault: () => null, run: claim },
  'POST /v1/pairings/mobile-status': { fault: () => null, run: mobileStatus },
  'POST /v1/devices/revoke': { fault: () => 'revoke', signed: true, run: revoke },
  'GET /v1/routes/status': { fault: () => 'status', signed: true, run: routeStatus },
};
const KNOWN_PATHS = new Set(Object.keys(CALLS).map((k) => k.split(' ')[1]));

function asReply(err) {
  if (err instanceof RelayError) return { status: err.status, body: errorBody(err.code, err.message) };
  return { status: 500, body: errorBody('internal_error', err.message) };
}

// Runs one relay call to its result: { status, body, commit? }.
function runCall(relay, call, req, path, { bytes, tooLarge }, entry) {
  if (tooLarge) refuse(413, 'request_too_large', 'the body is over 16384 bytes');
  const ctx = relay.context();
  if (!call.signed) return call.run(ctx, parseObject(bytes));
  const auth = verifySignedRequest({ ...ctx, now: relay.now(), method: req.method, path, headers: req.headers, body: bytes });
  entry.auth = describeAuth(auth);
  if (!auth.ok) refuse(401, auth.code, `signed headers refused: ${auth.code}`);
  return call.run(ctx, { capability: auth.capability, bytes });
}

async function relayCall(relay, call, req, res, path) {
  const received = await readBody(req);
  const entry = { method: req.method, path, headers: { ...req.headers }, body: received.bytes.toString('utf8'), at: relay.now(), status: 0, fault: null, auth: null };
  relay.requests.push(entry);
  let result;
  try {
    result = runCall(relay, call, req, path, received, entry);
  } catch (err) {
    result = asReply(err);
  }
  const name = call.fault(received.bytes);
  const fault = applyFault(relay.faults, name, result, relay.now());
  const reply = fault ? fault.reply : result;
  // A faulted reply leaves the relay as it was, so the caller can retry once the switch is off.
  if (!fault) result.commit?.();
  entry.fault = fault?.name ?? null;
  const send = () => {
    entry.status = reply.transport === 'drop' || reply.transport === 'silent' ? 0 : reply.status;
    // The caller may have given up while the reply was held.
    if (!res.destroyed) sendReply(res, reply);
  };
  // A held reply is decided now, with the relay's state changed as it says; only sending waits.
  if (holdsReply(relay.faults, name)) relay.held.hold(name, send);
  else send();
}

async function controlRequest(relay, req, res, path) {
  const { bytes } = await readBody(req);
  let reply;
  try {
    reply = await controlCall(relay, req.method, path, bytes);
  } catch (err) {
    reply = asReply(err);
  }
  sendReply(res, reply);
}

function handler(relay) {
  return (req, res) => {
    const path = new URL(req.url, 'https://localhost').pathname;
    const call = CALLS[`${req.method} ${path}`];
    let work;
    if (path.startsWith('/__control/')) work = controlRequest(relay, req, res, path);
    else if (isArtifactPath(path)) work = artifactRequest(relay, req, res, path);
    else if (call) work = relayCall(relay, call, req, res, path);
    else {
      const [status, code] = KNOWN_PATHS.has(path) ? [405, 'method_not_allowed'] : [404, 'not_found'];
      sendReply(res, { status, body: errorBody(code, `${req.method} ${path} is not served`) });
      return;
    }
    work.catch((err) => {
      if (!res.headersSent) sendReply(res, asReply(err));
      else res.destroy();
    });
  };
}

// options: host, port, now, pairingTtlMs, timestampWindowMs, nonceHorizonMs, cert, key (PEM texts).
export async function startDevRelay(options = {}) {
  const startConfig = resolveDurations(options);
  const relay = {
    now: options.now ?? Date.now,
    startConfig,
    config: { ...startConfig },
    store: createStore(),
    faults: {},
    requests: [],
    held: createHeld(),
    artifacts: openArtifactStore(),
    context() {
      return { store: this.store, config: this.config, now: this.now, links: this.links };
    },
  };
  relay.linkFaults = createLinkFaults(() => relay.faults);
  relay.links = createLinks({ now: relay.now, faults: relay.linkFaults });
  relay.shaping = createShaping(relay.linkFaults);
  const connect = createConnectEndpoint(relay);
  const server = createServer({
    cert: options.cert ?? readFileSync(new URL('server.pem', CERTS)),
    key: options.key ?? readFileSync(new URL('server-key.pem', CERTS)),
  }, handler(relay));
  server.on('upgrade', (req, socket, head) => {
    if (connect.handles(req)) return connect.upgrade(req, socket, head);
    socket.end('HTTP/1.1 404 Not Found\r\ncontent-length: 0\r\nconnection: close\r\n\r\n');
  });
  await new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(options.port ?? 0, options.host ?? '127.0.0.1', resolve);
  });
  const { port } = server.address();
  return {
    origin: `https://localhost:${port}`,
    port,
    close: () => new Promise((resolve) => {
      server.close(() => {
        closeArtifactStore(relay.artifacts);
        resolve();
      });
      connect.close();
      server.closeAllConnections();
    }),
  };
}
