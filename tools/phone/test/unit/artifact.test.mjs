// The phone's TVA1 reader against files sealed here from the format description, so each check
// of the reader can be shown to refuse what it must.
import assert from 'node:assert/strict';
import { createCipheriv, createHash, hkdfSync, randomBytes } from 'node:crypto';
import { mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, test } from 'node:test';
import { encode } from '../../lib/base64url.mjs';
import { createArtifactShelf, fetchOfferedArtifact, parseArtifactCommand } from '../../lib/artifact-command.mjs';
import { chunkAad, chunkNonce, contextDigest, decryptArtifactFile, fileSizeFor, openArtifactBytes } from '../../lib/artifact.mjs';
import { x25519Shared } from '../../lib/crypto.mjs';
import * as labels from '../../lib/labels.mjs';
import { identity } from '../../lib/peer.mjs';

const phone = identity();
const desktop = identity();
const routeId = encode(randomBytes(32));
const sessionId = 'session-9';
const dir = mkdtempSync(join(tmpdir(), 'phone-artifact-'));
after(() => rmSync(dir, { recursive: true, force: true }));

// The desktop's side of the key: its own secret with the phone's public key.
function desktopKey(artifactId, digest) {
  const shared = x25519Shared(desktop.exchangeSecret, Buffer.from(phone.exchangeText, 'base64url'));
  const salt = createHash('sha256').update([labels.ARTIFACT_SALT_LABEL, routeId, artifactId].join('\n')).digest();
  const info = [labels.ARTIFACT_KEY_LABEL, routeId, desktop.identityText, phone.identityText, desktop.exchangeText, phone.exchangeText, encode(digest)].join('\n');
  return Buffer.from(hkdfSync('sha256', shared, salt, Buffer.from(info), 32));
}

// Seals as a desktop would: the desktop derives from its own secret and the phone's key.
function seal(plaintext, payloadChanges = {}) {
  const payload = {
    task_id: 'T1', artifact_id: encode(randomBytes(16)), file_name: 'report.pdf', media_type: 'application/pdf',
    size: plaintext.length, sha256: encode(createHash('sha256').update(plaintext).digest()), download_url: 'https://relay.tenvora.example/v1/artifacts', expires_at: 1_800_003_600_000,
    ...payloadChanges,
  };
  const digest = contextDigest({ routeId, sessionId, payload });
  const prefix = randomBytes(8);
  const header = Buffer.alloc(56);
  Buffer.from('TVA1').copy(header, 0);
  Buffer.from([0, 1, 0, 0]).copy(header, 4);
  header.writeBigUInt64BE(BigInt(plaintext.length), 8);
  prefix.copy(header, 16);
  digest.copy(header, 24);
  const key = desktopKey(payload.artifact_id, digest);
  const parts = [header];
  for (let index = 0, at = 0; at < plaintext.length; index += 1, at += 65_536) {
    const chunk = plaintext.subarray(at, at + 65_536);
    const cipher = createCipheriv('aes-256-gcm', key, chunkNonce(prefix, index));
    cipher.setAAD(chunkAad({ header, routeId, artifactId: payload.artifact_id, digest, index, length: chunk.length }));
    parts.push(cipher.update(chunk), cipher.final(), cipher.getAuthTag());
  }
  return { file: Buffer.concat(parts), payload };
}

const open = (file, payload, who = phone) => openArtifactBytes({ phone: who, desktop, routeId, sessionId, payload, bytes: file });

test('the artifact labels have their agreed lengths and differ from each other', () => {
  const lengths = { ARTIFACT_CONTEXT_LABEL: 34, ARTIFACT_SALT_LABEL: 31, ARTIFACT_KEY_LABEL: 30, ARTIFACT_CHUNK_LABEL: 32 };
  for (const [name, length] of Object.entries(lengths)) assert.equal(labels[name].length, length, name);
  assert.equal(new Set(Object.keys(lengths).map((n) => labels[n])).size, 4);
});

test('files of 0, 1, 65,536 and 65,537 bytes open to their plaintext', () => {
  for (const size of [0, 1, 65_536, 65_537, 200_000]) {
    const plaintext = randomBytes(size);
    const { file, payload } = seal(plaintext);
    assert.equal(file.length, fileSizeFor(size), String(size));
    assert.deepEqual(open(file, payload), plaintext, String(size));
  }
  assert.deepEqual([fileSizeFor(0), fileSizeFor(1), fileSizeFor(65_536), fileSizeFor(104_831_944)], [56, 73, 65_608, 104_857_600]);
});

test('each damage to the file, the event or the key is refused', () => {
  const plaintext = randomBytes(3 * 65_536 + 100);
  const { file, payload } = seal(plaintext);
  const flip = (at) => { const f = Buffer.from(file); f[at] ^= 1; return f; };
  const chunk = (i) => file.subarray(56 + i * 65_552, 56 + (i + 1) * 65_552);
  const withLength = (n) => { const f = Buffer.from(file); f.writeBigUInt64BE(BigInt(n), 8); return f; };
  const cases = [
    ['magic', flip(0), payload, /not TVA1/],
    ['version', flip(5), payload, /not TVA1/],
    ['length field', withLength(plaintext.length + 1), payload, /length differs/],
    ['length field and event together', withLength(plaintext.length - 1), { ...payload, size: plaintext.length - 1 }, /file length is wrong/],
    ['nonce prefix', flip(20), payload, /chunk 0 does not open/],
    ['context digest', flip(40), payload, /context differs/],
    ['a chunk byte', flip(56 + 70_000), payload, /chunk 1 does not open/],
    ['a tag byte', flip(56 + 65_536 + 3), payload, /chunk 0 does not open/],
    ['two chunks swapped', Buffer.concat([file.subarray(0, 56), chunk(1), chunk(0), file.subarray(56 + 2 * 65_552)]), payload, /chunk 0 does not open/],
    ['the last chunk cut off', file.subarray(0, file.length - 116), payload, /file length is wrong/],
    ['a byte appended', Buffer.concat([file, Buffer.from([0])]), payload, /file length is wrong/],
    ['the header alone', file.subarray(0, 56), payload, /file length is wrong/],
    ['shorter than a header', file.subarray(0, 55), payload, /shorter than its header/],
    ['another file name', file, { ...payload, file_name: 'report.PDF' }, /context differs/],
    ['another media type', file, { ...payload, media_type: 'application/x-pdf' }, /context differs/],
    ['another task', file, { ...payload, task_id: 'T2' }, /context differs/],
    ['another expiry', file, { ...payload, expires_at: payload.expires_at + 1 }, /context differs/],
    ['another artifact id', file, { ...payload, artifact_id: encode(randomBytes(16)) }, /context differs/],
    ['another plaintext hash', file, { ...payload, sha256: encode(randomBytes(32)) }, /context differs/],
  ];
  for (const [name, damaged, event, error] of cases) assert.throws(() => open(damaged, event), error, name);
  assert.throws(() => open(file, payload, identity()), /chunk 0 does not open/, 'another phone');
  assert.deepEqual(open(file, payload), plaintext, 'the intact file');
});

test('a decrypted file gets a name of the tool, never the event\'s, and failures leave nothing', () => {
  const plaintext = randomBytes(1000);
  const { file, payload } = seal(plaintext, { file_name: '../../escape.txt' });
  const input = join(dir, 'in.tva1');
  writeFileSync(input, file);
  const out = mkdtempSync(join(dir, 'out-'));
  const result = decryptArtifactFile({ phone, desktop, routeId, sessionId, payload, inPath: input, outDir: out });
  assert.match(result.path, /\/artifact-[0-9a-f]{16}\.bin$/);
  assert.equal(result.path.startsWith(out), true);
  assert.deepEqual(readFileSync(result.path), plaintext);
  assert.deepEqual([result.size, result.sha256], [1000, payload.sha256]);
  const damaged = Buffer.from(file);
  damaged[900] ^= 1;
  writeFileSync(input, damaged);
  const empty = mkdtempSync(join(dir, 'out-'));
  assert.throws(() => decryptArtifactFile({ phone, desktop, routeId, sessionId, payload, inPath: input, outDir: empty }), /does not open/);
  assert.deepEqual(readdirSync(empty), []);
});

test('the fetch_artifact command takes exactly its two fields', () => {
  assert.deepEqual(parseArtifactCommand({ fetch_artifact: { artifact_id: 'A', out_dir: '/tmp/x' } }), { artifactId: 'A', outDir: '/tmp/x' });
  assert.equal(parseArtifactCommand({ send: {} }), null);
  const refused = [
    [{ fetch_artifact: { artifact_id: 'A' } }, /out_dir is required/],
    [{ fetch_artifact: { artifact_id: '', out_dir: '/tmp' } }, /artifact_id is required/],
    [{ fetch_artifact: { artifact_id: 'A', out_dir: '/tmp', name: 'x' } }, /unknown field name/],
    [{ fetch_artifact: 'A' }, /must be an object/],
    [{ fetch_artifact: { artifact_id: 'A', out_dir: '/tmp' }, close: true }, /one command per line/],
  ];
  for (const [request, error] of refused) assert.throws(() => parseArtifactCommand(request), error, JSON.stringify(request));
});

// The relay's download is played by writing the given bytes where the phone asks for them.
test('an offered file is downloaded, decrypted under the offer\'s session and the download removed', async () => {
  const plaintext = randomBytes(70_000);
  const { file, payload } = seal(plaintext);
  const shelf = createArtifactShelf();
  shelf.remember({ type: 'conversation.snapshot', session_id: sessionId, payload: { artifact_id: payload.artifact_id } });
  shelf.remember({ type: 'artifact.created', session_id: sessionId, payload });
  shelf.remember({ type: 'artifact.created', session_id: 'another-session', payload });
  const link = { phone, desktop, routeId, token: 'capability', ca: undefined };
  const asked = [];
  const serving = (bytes) => async ({ outPath, ...request }) => {
    asked.push(request);
    writeFileSync(outPath, bytes);
  };
  const out = mkdtempSync(join(dir, 'fetch-'));
  const got = await fetchOfferedArtifact({ shelf, link, artifactId: payload.artifact_id, outDir: out, download: serving(file) });
  assert.equal(got.artifact.error, undefined, got.artifact.error);
  assert.deepEqual(readFileSync(got.artifact.path), plaintext);
  assert.deepEqual([got.artifact.artifact_id, got.artifact.size, got.artifact.sha256], [payload.artifact_id, plaintext.length, payload.sha256]);
  assert.deepEqual(readdirSync(out), [got.artifact.path.slice(out.length + 1)], 'only the decrypted file is left');
  assert.deepEqual(asked.map((a) => [a.downloadUrl, a.artifactId, a.capability]), [[payload.download_url, payload.artifact_id, { routeId, token: 'capability' }]]);

  const damaged = Buffer.from(file);
  damaged[60] ^= 1;
  const cases = [
    ['damaged', payload.artifact_id, serving(damaged), /chunk 0 does not open/],
    ['refused', payload.artifact_id, async () => { throw new Error('Relay artifact download failed (artifact_expired)'); }, /artifact_expired/],
    ['never offered', encode(randomBytes(16)), serving(file), /no "artifact.created"/],
  ];
  for (const [name, artifactId, download, error] of cases) {
    const empty = mkdtempSync(join(dir, 'fetch-'));
    const answer = await fetchOfferedArtifact({ shelf, link, artifactId, outDir: empty, download });
    assert.match(answer.artifact.error ?? '', error, name);
    assert.equal(answer.artifact.artifact_id, artifactId, name);
    assert.deepEqual(readdirSync(empty), [], name);
  }
});
