// Encrypted artifacts: the desktop's signed grant and its upload with the grant's one-time
// token, and the phone's signed download. Uploaded bodies stream to files the relay names
// itself and are never held whole in memory.
import { createHash } from 'node:crypto';
import { createReadStream, createWriteStream, mkdtempSync, readFileSync, rmSync, statSync, truncateSync, unlinkSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { Transform } from 'node:stream';
import { pipeline } from 'node:stream/promises';
import { applyArtifactFault, stallsBody } from './artifact-faults.mjs';
import { canonical, randomText } from './b64.mjs';
import { RelayError, errorBody, refuse } from './errors.mjs';
import { sendReply } from './reply.mjs';
import { parseObject, readBody, requireShape } from './request-body.mjs';
import { describeAuth, verifySignedRequest } from './signed-auth.mjs';

export const ARTIFACT_LIFETIME_MS = 3_600_000;
const MIN_CIPHERTEXT = 56; // the header of an empty file
const MAX_CIPHERTEXT = 104_857_600;

export function openArtifactStore() {
  return { dir: mkdtempSync(join(tmpdir(), 'tenvora-dev-relay-')), grants: new Map(), ids: new Set(), artifacts: new Map(), files: 0 };
}

// Forgets every grant and stored artifact, files included.
export function clearArtifactStore(store) {
  for (const artifact of store.artifacts.values()) rmSync(artifact.file, { force: true });
  store.grants.clear();
  store.ids.clear();
  store.artifacts.clear();
}

export function closeArtifactStore(store) {
  rmSync(store.dir, { recursive: true, force: true });
}

export const isArtifactPath = (path) => path === '/v1/artifacts' || path === '/v1/artifacts/grants';

function asReply(err) {
  if (err instanceof RelayError) return { status: err.status, body: errorBody(err.code, err.message) };
  return { status: 500, body: errorBody('internal_error', err.message) };
}

function logEntry(relay, req, path, body) {
  const entry = { method: req.method, path, headers: { ...req.headers }, body, at: relay.now(), status: 0, fault: null, auth: null };
  relay.requests.push(entry);
  return entry;
}

function verified(relay, req, path, bytes, entry, role) {
  const auth = verifySignedRequest({ ...relay.context(), now: relay.now(), method: req.method, path, headers: req.headers, body: bytes });
  entry.auth = describeAuth(auth);
  if (!auth.ok) refuse(401, auth.code, `signed headers refused: ${auth.code}`);
  if (auth.capability.revoked) refuse(403, 'capability_revoked', 'the capability is revoked');
  if (auth.capability.role !== role) refuse(403, 'role_forbidden', `only the ${role} may do this`);
  return auth.capability;
}

// A reply half written and then left hanging.
function stall(res, reply) {
  const text = JSON.stringify(reply.body);
  res.writeHead(reply.status, { 'content-type': 'application/json', 'content-length': Buffer.byteLength(text) });
  res.write(text.slice(0, Math.floor(text.length / 2)));
}

// Shapes the result by the call's fault switches and sends it; a faulted reply leaves the relay
// as it was.
function finish(relay, res, entry, call, result) {
  const fault = applyArtifactFault(relay.faults, call, result, relay.now());
  const reply = fault ? fault.reply : result;
  if (fault) result.rollback?.();
  else result.commit?.();
  entry.fault = fault?.name ?? null;
  entry.status = ['drop', 'silent', 'stall'].includes(reply.transport) ? 0 : reply.status;
  if (res.destroyed) return;
  if (reply.transport === 'stall') stall(res, reply);
  else sendReply(res, reply);
}

function grant(relay, capability, bytes) {
  const store = relay.artifacts;
  const now = relay.now();
  const latest = now + ARTIFACT_LIFETIME_MS + relay.config.timestampWindowMs;
  const body = requireShape(parseObject(bytes), {
    route_id: (v) => v === capability.routeId,
    artifact_id: (v) => canonical(v, 16) !== null,
    ciphertext_sha256: (v) => canonical(v, 32) !== null,
    ciphertext_size: (v) => Number.isSafeInteger(v) && v >= MIN_CIPHERTEXT && v <= MAX_CIPHERTEXT,
    expires_at: (v) => Number.isSafeInteger(v) && v > now && v <= latest,
  });
  if (store.ids.has(body.artifact_id)) refuse(409, 'artifact_exists', 'the artifact id was granted before');
  const token = randomText(32);
  const uploadExpiresAt = Math.min(now + relay.config.uploadTtlMs, body.expires_at);
  const record = {
    token, routeId: body.route_id, artifactId: body.artifact_id, hash: body.ciphertext_sha256, size: body.ciphertext_size,
    expiresAt: body.expires_at, uploadExpiresAt, used: false,
  };
  return {
    status: 201,
    body: { artifact_id: body.artifact_id, upload_token: token, upload_expires_at: uploadExpiresAt, expires_at: body.expires_at, ciphertext_sha256: body.ciphertext_sha256, ciphertext_size: body.ciphertext_size },
    commit: () => {
      store.grants.set(token, record);
      store.ids.add(record.artifactId);
    },
  };
}

async function grantCall(relay, req, res, path) {
  const { bytes, tooLarge } = await readBody(req);
  const entry = logEntry(relay, req, path, bytes.toString('utf8'));
  let result;
  try {
    if (tooLarge) refuse(413, 'request_too_large', 'the body is over 16384 bytes');
    result = grant(relay, verified(relay, req, path, bytes, entry, 'desktop'), bytes);
  } catch (err) {
    result = asReply(err);
  }
  finish(relay, res, entry, 'grant', result);
}

// The grant an upload may use; everything is checked before a byte of the body is read.
function admitUpload(relay, req) {
  const bearer = /^Artifact (.+)$/.exec(req.headers.authorization ?? '');
  if (!bearer) refuse(401, 'missing_auth', 'an upload needs "Authorization: Artifact <token>"');
  const record = relay.artifacts.grants.get(bearer[1]);
  if (!record) refuse(401, 'invalid_upload_token', 'the upload token is unknown');
  if (record.used) refuse(409, 'upload_token_used', 'the upload token was used before');
  if (relay.now() >= record.uploadExpiresAt) refuse(410, 'upload_expired', 'the upload token has expired');
  if (req.headers['x-tenvora-route-id'] !== record.routeId || req.headers['x-tenvora-artifact-id'] !== record.artifactId) {
    refuse(403, 'grant_mismatch', 'the route or artifact id is not the grant\'s');
  }
  if (req.headers['transfer-encoding'] !== undefined || req.headers['content-length'] !== String(record.size)) {
    refuse(400, 'size_mismatch', 'Content-Length must be the granted size');
  }
  return record;
}

// Streams the body into `file`, hashing it; with `stallHalfWay`, stops reading half way.
async function receive(req, file, limit, stallHalfWay) {
  const hash = createHash('sha256');
  let count = 0;
  const counter = new Transform({
    transform(chunk, _encoding, done) {
      if (count + chunk.length > limit) return done(new Error('the body is longer than granted'));
      if (stallHalfWay && count + chunk.length >= limit / 2) return undefined; // never continues
      count += chunk.length;
      hash.update(chunk);
      return done(null, chunk);
    },
  });
  await pipeline(req, counter, createWriteStream(file, { mode: 0o600 }));
  return { size: count, sha256: hash.digest('base64url') };
}

async function uploadCall(relay, req, res, path) {
  const store = relay.artifacts;
  const entry = logEntry(relay, req, path, '');
  let record;
  try {
    record = admitUpload(relay, req);
  } catch (err) {
    // The unread body is not wanted: the connection closes after the reply.
    res.shouldKeepAlive = false;
    finish(relay, res, entry, 'upload', asReply(err));
    return;
  }
  record.used = true;
  const file = join(store.dir, `${++store.files}.tva1`);
  let received;
  try {
    received = await receive(req, file, record.size, stallsBody(relay.faults));
  } catch {
    rmSync(file, { force: true });
    entry.upload = { size: null, sha256: null };
    if (!res.destroyed) res.destroy();
    return;
  }
  entry.upload = received;
  let result;
  if (received.size !== record.size || received.sha256 !== record.hash) {
    rmSync(file, { force: true });
    result = asReply(new RelayError(400, 'hash_mismatch', 'the body is not the granted ciphertext'));
  } else {
    result = {
      status: 201,
      body: { status: 'stored', artifact_id: record.artifactId },
      commit: () => store.artifacts.set(record.artifactId, { ...record, file, storedAt: relay.now() }),
      rollback: () => {
        rmSync(file, { force: true });
        record.used = false;
      },
    };
  }
  finish(relay, res, entry, 'upload', result);
}

async function downloadCall(relay, req, res, path) {
  const { bytes } = await readBody(req);
  const entry = logEntry(relay, req, path, bytes.toString('utf8'));
  try {
    const capability = verified(relay, req, path, bytes, entry, 'mobile');
    const artifact = relay.artifacts.artifacts.get(req.headers['x-tenvora-artifact-id'] ?? '');
    if (!artifact || artifact.routeId !== capability.routeId) refuse(404, 'artifact_not_found', 'no such artifact on this route');
    if (relay.now() >= artifact.expiresAt) refuse(410, 'artifact_expired', 'the artifact has expired');
    const size = statSync(artifact.file).size;
    entry.status = 200;
    res.writeHead(200, { 'content-type': 'application/octet-stream', 'content-length': size, 'cache-control': 'no-store' });
    await pipeline(createReadStream(artifact.file), res);
  } catch (err) {
    if (res.headersSent) {
      res.destroy();
      return;
    }
    const reply = asReply(err);
    entry.status = reply.status;
    sendReply(res, reply);
  }
}

const CALLS = {
  'POST /v1/artifacts/grants': grantCall,
  'PUT /v1/artifacts': uploadCall,
  'GET /v1/artifacts': downloadCall,
};

export function artifactRequest(relay, req, res, path) {
  const call = CALLS[`${req.method} ${path}`];
  if (call) return call(relay, req, res, path);
  sendReply(res, { status: 405, body: errorBody('method_not_allowed', `${req.method} ${path} is not served`) });
  return Promise.resolve();
}

// Control: what is granted and stored, and a way to damage a stored file.
const CHANGES = {
  flip: (file, offset) => {
    const bytes = readFileSync(file);
    if (offset >= bytes.length) refuse(400, 'invalid_request', 'offset is past the end');
    bytes[offset] ^= 0x01;
    writeFileSync(file, bytes);
  },
  truncate: (file, offset) => truncateSync(file, offset),
  append: (file) => writeFileSync(file, Buffer.from([0]), { flag: 'a' }),
};

function describeArtifacts(relay) {
  const { grants, artifacts } = relay.artifacts;
  return {
    status: 200,
    body: {
      grants: [...grants.values()].map((g) => ({ artifact_id: g.artifactId, route_id: g.routeId, ciphertext_sha256: g.hash, ciphertext_size: g.size, expires_at: g.expiresAt, upload_expires_at: g.uploadExpiresAt, used: g.used })),
      artifacts: [...artifacts.values()].map((a) => ({ artifact_id: a.artifactId, route_id: a.routeId, ciphertext_sha256: a.hash, ciphertext_size: a.size, expires_at: a.expiresAt, stored_size: statSync(a.file).size })),
    },
  };
}

function alterArtifact(relay, bytes) {
  const request = parseObject(bytes);
  const artifact = relay.artifacts.artifacts.get(request.artifact_id);
  if (!artifact) refuse(404, 'artifact_not_found', 'no such artifact');
  const change = CHANGES[request.change];
  if (!change) refuse(400, 'invalid_request', `change must be one of ${Object.keys(CHANGES).join(', ')}`);
  const size = statSync(artifact.file).size;
  const offset = request.offset ?? (request.change === 'truncate' ? size - 1 : 0);
  if (!Number.isSafeInteger(offset) || offset < 0) refuse(400, 'invalid_request', 'offset must be a non-negative integer');
  change(artifact.file, offset);
  return { status: 200, body: { artifact_id: artifact.artifactId, stored_size: statSync(artifact.file).size } };
}

export const ARTIFACT_CONTROL = {
  'GET /__control/artifacts': describeArtifacts,
  'POST /__control/artifact': alterArtifact,
};
