import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { lstatSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { request } from 'node:https';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, test } from 'node:test';
import { gunzipSync } from 'node:zlib';
import { CA_PATH, PLATFORM, startDevUpdateServer } from '../src/server.mjs';

const ca = readFileSync(CA_PATH);
let server;
before(async () => {
  server = await startDevUpdateServer();
});
after(() => server.close());

function call(method, url, body) {
  return new Promise((resolve, reject) => {
    const req = request(url, { method, ca }, (res) => {
      const chunks = [];
      res.on('data', (c) => chunks.push(c));
      res.on('end', () => resolve({ status: res.statusCode, body: Buffer.concat(chunks) }));
      res.on('error', reject);
    });
    req.on('error', reject);
    req.end(body);
  });
}
const setState = (state) => call('POST', `${server.origin}/__control/state`, JSON.stringify(state));

// minisign itself must accept what the server signs, or the desktop's tests prove nothing.
function minisignAccepts(bytes, signatureBase64, pubkeyBase64) {
  const dir = mkdtempSync(join(tmpdir(), 'dev-update-test-'));
  try {
    writeFileSync(join(dir, 'a'), bytes);
    writeFileSync(join(dir, 'a.minisig'), Buffer.from(signatureBase64, 'base64'));
    writeFileSync(join(dir, 'k.pub'), Buffer.from(pubkeyBase64, 'base64'));
    execFileSync('minisign', ['-V', '-q', '-p', join(dir, 'k.pub'), '-m', join(dir, 'a')], { stdio: 'ignore' });
    return true;
  } catch {
    return false;
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
}

// The trusted comment minisign reads from a signature that verifies, or null.
function trustedComment(bytes, signatureBase64, pubkeyBase64) {
  const dir = mkdtempSync(join(tmpdir(), 'dev-update-test-'));
  try {
    writeFileSync(join(dir, 'a'), bytes);
    writeFileSync(join(dir, 'a.minisig'), Buffer.from(signatureBase64, 'base64'));
    writeFileSync(join(dir, 'k.pub'), Buffer.from(pubkeyBase64, 'base64'));
    return execFileSync('minisign', ['-V', '-Q', '-p', join(dir, 'k.pub'), '-m', join(dir, 'a')]).toString().trim();
  } catch {
    return null;
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
}

// name -> content of the archive's files, as GNU tar reads them.
function filesOf(archive) {
  const dir = mkdtempSync(join(tmpdir(), 'dev-update-test-'));
  try {
    execFileSync('tar', ['xzf', '-', '-C', dir], { input: archive });
    const names = execFileSync('find', ['.', '-mindepth', '1'], { cwd: dir }).toString().trim().split('\n');
    return Object.fromEntries(names.sort().map((n) => {
      const name = n.slice(2);
      const path = join(dir, name);
      return [name, lstatSync(path).isFile() ? readFileSync(path, 'utf8') : null];
    }));
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
}

async function fetchRelease() {
  const manifest = JSON.parse((await call('GET', `${server.origin}/latest.json`)).body);
  const entry = manifest.platforms?.[PLATFORM] ?? manifest;
  const archive = await call('GET', entry.url);
  return { manifest, entry, archive };
}

test('serves a manifest whose archive verifies with minisign and holds the program', async () => {
  await setState({ version: '0.2.0', faults: [] });
  const { manifest, entry, archive } = await fetchRelease();
  assert.equal(manifest.version, '0.2.0');
  assert.equal(manifest.notes, 'Bug fixes.');
  assert.equal(archive.status, 200);
  assert.ok(minisignAccepts(archive.body, entry.signature, server.pubkey));
  assert.ok(!minisignAccepts(archive.body, entry.signature, server.otherPubkey));
  const tar = gunzipSync(archive.body);
  assert.equal(tar.subarray(0, 4).toString(), 'bin/');
  assert.ok(tar.includes(Buffer.from('tenvora\0')));
});

test('signature faults make signatures minisign refuses; the legacy form verifies', async () => {
  for (const [fault, valid] of [['bad_signature', false], ['wrong_key', false], ['legacy_signature', true]]) {
    await setState({ faults: [fault] });
    const { entry, archive } = await fetchRelease();
    assert.equal(minisignAccepts(archive.body, entry.signature, server.pubkey), valid, fault);
  }
});

test('manifest faults change exactly the field they name', async () => {
  const cases = [
    ['older_version', (m) => assert.equal(m.version, '0.1.14')],
    ['no_notes', (m) => assert.ok(!('notes' in m))],
    ['missing_url', (m) => assert.ok(!('url' in m) && 'signature' in m && !('platforms' in m))],
    ['missing_signature', (m) => assert.ok('url' in m && !('signature' in m))],
    ['missing_platform', (m) => assert.ok(!(PLATFORM in m.platforms))],
  ];
  for (const [fault, check] of cases) {
    await setState({ faults: [fault] });
    check(JSON.parse((await call('GET', `${server.origin}/latest.json`)).body));
  }
  await setState({ faults: ['no_update'] });
  assert.equal((await call('GET', `${server.origin}/latest.json`)).status, 204);
});

test('a truncated archive is cut off before its declared length', async () => {
  await setState({ faults: ['truncated_archive'] });
  const manifest = JSON.parse((await call('GET', `${server.origin}/latest.json`)).body);
  await assert.rejects(call('GET', manifest.platforms[PLATFORM].url));
});

test('an unknown fault is refused and counts are kept', async () => {
  const refused = await setState({ faults: ['no_such_fault'] });
  assert.equal(refused.status, 400);
  await setState({ faults: [] });
  const before = JSON.parse((await call('GET', `${server.origin}/__control/requests`)).body);
  await fetchRelease();
  const after = JSON.parse((await call('GET', `${server.origin}/__control/requests`)).body);
  assert.deepEqual(after, { manifest: before.manifest + 1, archive: before.archive + 1 });
});

test('the signature names the release it stands for, and the archive lists its own files', async () => {
  await setState({ version: '0.2.0', faults: [] });
  const { entry, archive } = await fetchRelease();
  assert.equal(trustedComment(archive.body, entry.signature, server.pubkey), `version:0.2.0\tplatform:${PLATFORM}`);
  const files = filesOf(archive.body);
  const listed = files['.release-files'].split('\n').filter(Boolean).sort();
  assert.deepEqual(listed, Object.keys(files).filter((n) => n !== '.release-files').sort());
});

test('naming faults sign validly but name another release, platform or none', async () => {
  const other = PLATFORM === 'linux-x86_64' ? 'linux-aarch64' : 'linux-x86_64';
  const cases = [
    ['rolled_back', `version:0.1.14\tplatform:${PLATFORM}`, '0.1.14\n'],
    ['other_platform', `version:0.2.0\tplatform:${other}`, '0.2.0\n'],
    ['unnamed_signature', 'dev update', '0.2.0\n'],
  ];
  for (const [fault, comment, version] of cases) {
    await setState({ version: '0.2.0', faults: [fault] });
    const { manifest, entry, archive } = await fetchRelease();
    assert.equal(manifest.version, '0.2.0', fault);
    assert.equal(trustedComment(archive.body, entry.signature, server.pubkey), comment, fault);
    assert.equal(filesOf(archive.body).VERSION, version, fault);
  }
});
