// Files sealed by the desktop's writer (through ARTIFACT_HARNESS) opened by the phone's own
// reader: intact ones open to their plaintext, every damaged one is refused, also when the
// damage is done to the relay's stored copy.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { createHash, randomBytes } from 'node:crypto';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { request } from 'node:https';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { after, before, describe, test } from 'node:test';
import { startDevRelay } from '../../../dev-relay/src/relay.mjs';
import { decryptArtifactFile, openArtifactBytes } from '../../lib/artifact.mjs';
import { downloadArtifact } from '../../lib/artifact-download.mjs';
import { signRelayRequest } from '../../lib/auth.mjs';
import { encode } from '../../lib/base64url.mjs';
import { identity, identityFromTexts } from '../../lib/peer.mjs';
import { DESKTOP_SEEDS, PHONE_SEEDS, ROUTE_ID } from '../fixtures.mjs';

const HARNESS = process.env.ARTIFACT_HARNESS;
const CA = readFileSync(fileURLToPath(new URL('../../../dev-relay/certs/ca.pem', import.meta.url)));
const phone = identityFromTexts(PHONE_SEEDS.identity_seed, PHONE_SEEDS.exchange_secret);
const desk = identityFromTexts(DESKTOP_SEEDS.identity_seed, DESKTOP_SEEDS.exchange_secret);
const deskView = { identityText: desk.identityText, exchangeText: desk.exchangeText };
const SESSION = 'session-7';
const dir = mkdtempSync(join(tmpdir(), 'artifact-cross-'));
after(() => rmSync(dir, { recursive: true, force: true }));

const sha = (bytes) => encode(createHash('sha256').update(bytes).digest());
let serial = 0;

// The desktop seals `plaintext` for the route; -> { file (bytes), payload (as the event carries it) }.
function desktopSeal(plaintext, { routeId = ROUTE_ID, fileName = 'report.pdf', mediaType = 'application/pdf', noncePrefix } = {}) {
  if (!HARNESS) throw new Error('ARTIFACT_HARNESS is not set; run through CTest');
  serial += 1;
  const input = join(dir, `plain-${serial}`);
  const out = join(dir, `sealed-${serial}`);
  writeFileSync(input, plaintext);
  const payload = { task_id: 'task-5', artifact_id: encode(randomBytes(16)), file_name: fileName, media_type: mediaType, size: plaintext.length, sha256: sha(plaintext), download_url: 'https://relay.tenvora.example/v1/artifacts', expires_at: 1_800_003_600_000 };
  const requestLine = {
    op: 'encrypt', ...DESKTOP_SEEDS,
    device: { route_id: routeId, peer_identity_public_key: phone.identityText, peer_exchange_public_key: phone.exchangeText },
    context: { route_id: routeId, artifact_id: payload.artifact_id, session_id: SESSION, task_id: payload.task_id, file_name: fileName, media_type: mediaType, plaintext_sha256: payload.sha256, plaintext_size: plaintext.length, expires_at: payload.expires_at },
    plaintext: input, out, ...(noncePrefix ? { nonce_prefix: noncePrefix } : {}),
  };
  const run = spawnSync(HARNESS, { input: `${JSON.stringify(requestLine)}\n`, encoding: 'utf8', maxBuffer: 1 << 20 });
  if (run.status !== 0) throw new Error(`harness failed: ${run.stderr}`);
  const answer = JSON.parse(run.stdout.trim());
  if (answer.error || answer.harness_failure) throw new Error(answer.error ?? answer.harness_failure);
  const file = readFileSync(out);
  assert.equal(answer.size, file.length);
  assert.equal(answer.ciphertext_sha256, sha(file));
  return { file, payload, path: out };
}

const open = (file, payload, { who = phone, routeId = ROUTE_ID } = {}) => openArtifactBytes({ phone: who, desktop: deskView, routeId, sessionId: SESSION, payload, bytes: file });

describe('the desktop writes, the phone reads', () => {
  test('sizes: 0 gives 56, 1 gives 73, 65,536 give 65,608, 65,537 two chunks; each opens', () => {
    for (const [size, fileSize] of [[0, 56], [1, 73], [65_536, 65_608], [65_537, 65_625]]) {
      const plaintext = randomBytes(size);
      const { file, payload } = desktopSeal(plaintext);
      assert.equal(file.length, fileSize, String(size));
      assert.deepEqual(open(file, payload), plaintext, String(size));
    }
  });

  test('an empty file, a short text, an image and 8 MiB open byte for byte, written to files the phone names', () => {
    const files = [
      [Buffer.alloc(0), 'empty.txt', 'text/plain'],
      [Buffer.from('A short note — with ünïcode.\n'), 'note.md', 'text/markdown'],
      [randomBytes(20_000), 'chart.png', 'image/png'],
      [randomBytes(8 * 1024 * 1024), 'data.bin', 'application/octet-stream'],
    ];
    for (const [plaintext, fileName, mediaType] of files) {
      const { path, payload } = desktopSeal(plaintext, { fileName, mediaType });
      const out = mkdtempSync(join(dir, 'out-'));
      const result = decryptArtifactFile({ phone, desktop: deskView, routeId: ROUTE_ID, sessionId: SESSION, payload, inPath: path, outDir: out });
      assert.equal(result.path.includes(fileName), false);
      assert.ok(readFileSync(result.path).equals(plaintext), fileName);
    }
  });

  test('with a fixed nonce prefix the same inputs give the same file', () => {
    const plaintext = randomBytes(70_000);
    const first = desktopSeal(plaintext, { noncePrefix: encode(Buffer.from('01234567')) });
    const again = { ...first.payload };
    // Same context: reuse the first call's artifact id through a second harness run.
    const second = spawnSync(HARNESS, {
      input: `${JSON.stringify({
        op: 'encrypt', ...DESKTOP_SEEDS,
        device: { route_id: ROUTE_ID, peer_identity_public_key: phone.identityText, peer_exchange_public_key: phone.exchangeText },
        context: { route_id: ROUTE_ID, artifact_id: again.artifact_id, session_id: SESSION, task_id: again.task_id, file_name: again.file_name, media_type: again.media_type, plaintext_sha256: again.sha256, plaintext_size: again.size, expires_at: again.expires_at },
        plaintext: join(dir, `plain-${serial}`), out: join(dir, 'again'), nonce_prefix: encode(Buffer.from('01234567')),
      })}\n`,
      encoding: 'utf8',
    });
    assert.equal(second.status, 0);
    assert.ok(readFileSync(join(dir, 'again')).equals(first.file));
    assert.ok(first.file.subarray(16, 24).equals(Buffer.from('01234567')));
  });

  test('every tampering is refused and the intact file opens', () => {
    const plaintext = randomBytes(3 * 65_536 + 777);
    const { file, payload } = desktopSeal(plaintext);
    const flip = (at) => { const f = Buffer.from(file); f[at] ^= 0x80; return f; };
    const chunk = (i) => file.subarray(56 + i * 65_552, 56 + (i + 1) * 65_552);
    const lengthField = Buffer.from(file);
    lengthField.writeBigUInt64BE(BigInt(plaintext.length + 1), 8);
    const cases = [
      ['a header byte (version)', flip(6), payload],
      ['a header byte (nonce prefix)', flip(17), payload],
      ['a header byte (context digest)', flip(50), payload],
      ['a chunk byte', flip(56 + 100)],
      ['a tag byte', flip(56 + 2 * 65_552 - 1)],
      ['two chunks swapped', Buffer.concat([file.subarray(0, 56), chunk(1), chunk(0), file.subarray(56 + 2 * 65_552)])],
      ['the last chunk cut off', file.subarray(0, 56 + 3 * 65_552)],
      ['a byte appended', Buffer.concat([file, Buffer.from([7])])],
      ['the length field changed', lengthField],
      ['another file name in the event', file, { ...payload, file_name: 'report.pdf.exe' }],
      ['another media type in the event', file, { ...payload, media_type: 'text/html' }],
      ['another task id in the event', file, { ...payload, task_id: 'task-6' }],
      ['another expiry in the event', file, { ...payload, expires_at: payload.expires_at - 1 }],
    ];
    for (const [name, damaged, event = payload] of cases) assert.throws(() => open(damaged, event), /artifact/, name);
    assert.throws(() => open(file, payload, { who: identity() }), /does not open/, 'a wrong key');
    assert.throws(() => open(file, payload, { routeId: encode(randomBytes(32)) }), /artifact/, 'another route');
    assert.ok(open(file, payload).equals(plaintext), 'the intact file');
  });
});

// One HTTPS exchange with a JSON or byte body; -> { status, json }.
function call(origin, method, path, { headers = {}, body } = {}) {
  return new Promise((resolve, reject) => {
    const req = request(new URL(path, origin), { method, ca: CA, agent: false, headers }, (res) => {
      const chunks = [];
      res.on('data', (c) => chunks.push(c));
      res.on('end', () => {
        const text = Buffer.concat(chunks).toString('utf8');
        let json;
        try { json = JSON.parse(text); } catch { json = undefined; }
        resolve({ status: res.statusCode, json, text });
      });
    });
    req.on('error', reject);
    req.end(body);
  });
}
const postJson = (origin, path, value, headers = {}) => call(origin, 'POST', path, { headers: { 'content-type': 'application/json', ...headers }, body: typeof value === 'string' ? value : JSON.stringify(value) });

describe('through the development relay', () => {
  let relay;
  let route;
  before(async () => {
    relay = await startDevRelay({ host: '127.0.0.1', port: 0 });
    const started = (await postJson(relay.origin, '/v1/pairings', { desktop_public_key: desk.identityText })).json;
    await postJson(relay.origin, '/__control/claim', { pairing_id: started.pairing_id, pairing_token: started.pairing_token, route_id: started.route_id, mobile_identity_seed: PHONE_SEEDS.identity_seed });
    const confirmed = (await postJson(relay.origin, '/v1/pairings/desktop-confirm', { approve: true, desktop_confirm_token: started.desktop_confirm_token, mobile_public_key: phone.identityText, pairing_id: started.pairing_id, route_id: started.route_id })).json;
    const state = (await call(relay.origin, 'GET', '/__control/state')).json;
    const mobile = state.capabilities.find((c) => c.route_id === started.route_id && c.role === 'mobile');
    route = { routeId: started.route_id, desktopToken: confirmed.capability.token, mobileToken: mobile.token };
  });
  after(() => relay.close());

  // The desktop's grant and upload of a sealed file, as publishing does them.
  async function publish(file, payload) {
    const body = JSON.stringify({ route_id: route.routeId, artifact_id: payload.artifact_id, ciphertext_sha256: sha(file), ciphertext_size: file.length, expires_at: Date.now() + 3_000_000 });
    const timestamp = String(Date.now());
    const nonce = encode(randomBytes(16));
    const signature = signRelayRequest({ seed: desk.identitySeed, method: 'POST', path: '/v1/artifacts/grants', routeId: route.routeId, role: 'desktop', timestamp, nonce, body: Buffer.from(body) });
    const grant = await postJson(relay.origin, '/v1/artifacts/grants', body, {
      authorization: `Bearer ${route.desktopToken}`, 'x-tenvora-route-id': route.routeId, 'x-tenvora-role': 'desktop', 'x-tenvora-timestamp': timestamp, 'x-tenvora-nonce': nonce, 'x-tenvora-signature': signature,
    });
    assert.equal(grant.status, 201, grant.text);
    const stored = await call(relay.origin, 'PUT', '/v1/artifacts', {
      headers: { authorization: `Artifact ${grant.json.upload_token}`, 'content-type': 'application/octet-stream', 'content-length': String(file.length), 'x-tenvora-route-id': route.routeId, 'x-tenvora-artifact-id': payload.artifact_id },
      body: file,
    });
    assert.equal(stored.status, 201, stored.text);
  }

  const fetchAndOpen = async (payload) => {
    const outPath = join(dir, `download-${payload.artifact_id}-${randomBytes(4).toString('hex')}`);
    await downloadArtifact({ downloadUrl: `${relay.origin}/v1/artifacts`, ca: CA, phone, capability: { routeId: route.routeId, token: route.mobileToken }, artifactId: payload.artifact_id, outPath });
    return openArtifactBytes({ phone, desktop: deskView, routeId: route.routeId, sessionId: SESSION, payload, bytes: readFileSync(outPath) });
  };

  test('an intact upload opens; a stored copy flipped, cut short or extended is refused', async () => {
    const plaintext = randomBytes(2 * 65_536 + 5);
    const alterations = [null, { change: 'flip', offset: 56 + 65_552 + 10 }, { change: 'flip', offset: 30 }, { change: 'truncate' }, { change: 'append' }];
    for (const alteration of alterations) {
      const { file, payload } = desktopSeal(plaintext, { routeId: route.routeId });
      await publish(file, payload);
      if (alteration === null) {
        assert.ok((await fetchAndOpen(payload)).equals(plaintext));
        continue;
      }
      await postJson(relay.origin, '/__control/artifact', { artifact_id: payload.artifact_id, ...alteration });
      await assert.rejects(fetchAndOpen(payload), /artifact/, JSON.stringify(alteration));
    }
  });
});
