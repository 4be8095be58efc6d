// The phone's reading of a TVA1 artifact file: a 56-byte header, then the plaintext sealed in
// 65,536-byte chunks with AES-256-GCM under a key only the two ends of the route can derive.
// Every check is made before a plaintext byte is handed on, chunk by chunk.
import { createHash, hkdfSync, randomBytes } from 'node:crypto';
import { closeSync, fstatSync, openSync, readSync, renameSync, rmSync, writeSync } from 'node:fs';
import { join as joinPath } from 'node:path';
import { canonical, encode as b64 } from './base64url.mjs';
import { gcmOpen, x25519Shared } from './crypto.mjs';
import { fail } from './fields.mjs';
import { join } from './join.mjs';
import { ARTIFACT_CHUNK_LABEL, ARTIFACT_CONTEXT_LABEL, ARTIFACT_KEY_LABEL, ARTIFACT_MAGIC, ARTIFACT_SALT_LABEL } from './labels.mjs';

export const HEADER_SIZE = 56;
export const CHUNK_SIZE = 65_536;
export const TAG_SIZE = 16;
const VERSION = Buffer.from([0, 1, 0, 0]);

const sha256 = (data) => createHash('sha256').update(data).digest();
const utf8 = (text) => Buffer.from(text, 'utf8');

export const chunkCount = (length) => Math.ceil(length / CHUNK_SIZE);
export const fileSizeFor = (length) => HEADER_SIZE + length + TAG_SIZE * chunkCount(length);

// The context digest, from the event as the phone received it: the ten lines.
export function contextDigest({ routeId, sessionId, payload }) {
  return sha256(utf8(join([
    ARTIFACT_CONTEXT_LABEL, routeId, payload.artifact_id, sessionId, payload.task_id,
    b64(utf8(payload.file_name)), b64(utf8(payload.media_type)), String(payload.size), payload.sha256, String(payload.expires_at),
  ])));
}

// The file key: X25519 of the phone's secret and the desktop's key, HKDF bound to the route,
// the artifact, the four public keys (the desktop's first) and the context digest.
export function artifactKey({ phone, desktop, routeId, artifactId, digest }) {
  const desktopExchange = canonical(desktop.exchangeText, 32);
  if (!desktopExchange) fail('invalid peer exchange key');
  const shared = x25519Shared(phone.exchangeSecret, desktopExchange);
  if (!shared) fail('invalid peer exchange key');
  const salt = sha256(utf8(join([ARTIFACT_SALT_LABEL, routeId, artifactId])));
  const info = utf8(join([ARTIFACT_KEY_LABEL, routeId, desktop.identityText, phone.identityText, desktop.exchangeText, phone.exchangeText, b64(digest)]));
  const key = Buffer.from(hkdfSync('sha256', shared, salt, info, 32));
  shared.fill(0);
  return key;
}

export function chunkNonce(prefix, index) {
  const nonce = Buffer.alloc(12);
  prefix.copy(nonce, 0);
  nonce.writeUInt32BE(index, 8);
  return nonce;
}

export function chunkAad({ header, routeId, artifactId, digest, index, length }) {
  return Buffer.concat([header, utf8(join([ARTIFACT_CHUNK_LABEL, routeId, artifactId, b64(digest), String(index), String(length)]))]);
}

// Opens an artifact read through `read(offset, length)` (a Buffer of exactly that length or
// fewer bytes at the end) of `fileSize` bytes, handing each plaintext chunk to `write`.
// -> the plaintext's length and SHA-256 (base64url). Throws ProtocolError on the first problem.
export function openArtifact({ phone, desktop, routeId, sessionId, payload, fileSize, read, write }) {
  if (fileSize < HEADER_SIZE) fail('artifact file is shorter than its header');
  const header = read(0, HEADER_SIZE);
  if (!header.subarray(0, 4).equals(ARTIFACT_MAGIC) || !header.subarray(4, 8).equals(VERSION)) fail('artifact header is not TVA1 version 1.0');
  const length = header.readBigUInt64BE(8);
  if (length !== BigInt(payload.size)) fail('artifact length differs from the event');
  const plaintextLength = Number(length);
  if (fileSize !== fileSizeFor(plaintextLength)) fail('artifact file length is wrong');
  const digest = contextDigest({ routeId, sessionId, payload });
  if (!header.subarray(24, 56).equals(digest)) fail('artifact context differs from the event');
  const prefix = header.subarray(16, 24);
  const key = artifactKey({ phone, desktop, routeId, artifactId: payload.artifact_id, digest });
  const hash = createHash('sha256');
  try {
    let offset = HEADER_SIZE;
    let left = plaintextLength;
    for (let index = 0; left > 0; index += 1) {
      const size = Math.min(CHUNK_SIZE, left);
      const sealed = read(offset, size + TAG_SIZE);
      const aad = chunkAad({ header, routeId, artifactId: payload.artifact_id, digest, index, length: size });
      const plain = sealed.length === size + TAG_SIZE ? gcmOpen(key, chunkNonce(prefix, index), aad, sealed) : null;
      if (!plain) fail(`artifact chunk ${index} does not open`);
      hash.update(plain);
      write(plain);
      plain.fill(0);
      offset += size + TAG_SIZE;
      left -= size;
    }
    if (offset !== fileSize) fail('artifact has bytes after its last chunk');
  } finally {
    key.fill(0);
  }
  const sha = b64(hash.digest());
  if (sha !== payload.sha256) fail('artifact plaintext hash differs from the event');
  return { size: plaintextLength, sha256: sha };
}

// Opens an artifact held in memory; -> the plaintext.
export function openArtifactBytes({ bytes, ...rest }) {
  const parts = [];
  openArtifact({ ...rest, fileSize: bytes.length, read: (at, n) => bytes.subarray(at, at + n), write: (c) => parts.push(Buffer.from(c)) });
  return Buffer.concat(parts);
}

// Decrypts the file at `inPath` into a new file in `outDir` whose name this tool chooses; the
// event's file name is never part of a path. Nothing is left behind on failure.
// -> { path, size, sha256 }
export function decryptArtifactFile({ inPath, outDir, ...rest }) {
  const name = `artifact-${randomBytes(8).toString('hex')}`;
  const partial = joinPath(outDir, `${name}.partial`);
  const finalPath = joinPath(outDir, `${name}.bin`);
  const input = openSync(inPath, 'r');
  const output = openSync(partial, 'wx', 0o600);
  let opened;
  try {
    const fileSize = fstatSync(input).size;
    const read = (at, n) => {
      const buffer = Buffer.alloc(n);
      const got = readSync(input, buffer, 0, n, at);
      return buffer.subarray(0, got);
    };
    opened = openArtifact({ ...rest, fileSize, read, write: (c) => writeSync(output, c) });
  } catch (err) {
    closeSync(output);
    rmSync(partial, { force: true });
    throw err;
  } finally {
    closeSync(input);
  }
  closeSync(output);
  renameSync(partial, finalPath);
  return { path: finalPath, ...opened };
}
