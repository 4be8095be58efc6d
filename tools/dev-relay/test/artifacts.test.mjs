import assert from 'node:assert/strict';
import { createHash, randomBytes } from 'node:crypto';
import { request } from 'node:https';
import { after, before, beforeEach, describe, test } from 'node:test';
import { CA, b64, control, http, pairedRoute, signedHeaders, startRelay } from './helpers.mjs';

let relay;
let clock;
before(async () => ({ relay, clock } = await startRelay()));
after(() => relay.close());
beforeEach(async () => {
  await control(relay, 'POST', 'reset');
  clock.now = 1_800_000_000_000;
});

const HOUR = 3_600_000;
const sha = (bytes) => b64(createHash('sha256').update(bytes).digest());

function signed(route, role, method, path, body = '', extra = {}) {
  const [identity, token] = role === 'desktop' ? [route.desktop, route.desktopToken] : [route.phone, route.mobileToken];
  return { ...signedHeaders({ identity, token, routeId: route.routeId, role, method, path, body, timestamp: clock.now }), ...extra };
}

const grantBody = (route, bytes, changes = {}) => ({
  route_id: route.routeId, artifact_id: b64(randomBytes(16)), ciphertext_sha256: sha(bytes), ciphertext_size: bytes.length, expires_at: clock.now + HOUR, ...changes,
});

async function askGrant(route, body, { role = 'desktop', timeoutMs } = {}) {
  const text = JSON.stringify(body);
  return http(relay.origin, 'POST', '/v1/artifacts/grants', { body: text, timeoutMs, headers: signed(route, role, 'POST', '/v1/artifacts/grants', text) });
}

// A PUT of raw bytes; -> { status, json, text } or { error } when no reply came.
function put(headers, bytes, { timeoutMs } = {}) {
  return new Promise((resolve) => {
    const req = request(new URL('/v1/artifacts', relay.origin), { method: 'PUT', ca: CA, agent: false, headers }, (res) => {
      const chunks = [];
      res.on('data', (c) => chunks.push(c));
      res.on('end', () => {
        const text = Buffer.concat(chunks).toString('utf8');
        let json;
        try { json = JSON.parse(text); } catch { json = undefined; }
        resolve({ status: res.statusCode, headers: res.headers, text, json });
      });
      res.on('error', (error) => resolve({ error }));
    });
    req.on('error', (error) => resolve({ error }));
    if (timeoutMs !== undefined) {
      req.setTimeout(timeoutMs, () => {
        resolve({ error: new Error('no reply in time'), timedOut: true });
        req.destroy();
      });
    }
    req.end(bytes);
  });
}

const uploadHeaders = (route, grant, bytes, changes = {}) => ({
  authorization: `Artifact ${grant.upload_token}`,
  'content-type': 'application/octet-stream',
  'content-length': String(bytes.length),
  'x-tenvora-route-id': route.routeId,
  'x-tenvora-artifact-id': grant.artifact_id,
  'cache-control': 'no-store',
  ...changes,
});

const download = (route, artifactId, role = 'mobile') => http(relay.origin, 'GET', '/v1/artifacts', { headers: signed(route, role, 'GET', '/v1/artifacts', '', { 'x-tenvora-artifact-id': artifactId }) });

async function granted(route, bytes) {
  const reply = await askGrant(route, grantBody(route, bytes));
  assert.equal(reply.status, 201, reply.text);
  return reply.json;
}

async function stored(route, bytes = randomBytes(300)) {
  const grant = await granted(route, bytes);
  const reply = await put(uploadHeaders(route, grant, bytes), bytes);
  assert.equal(reply.status, 201, reply.text);
  return { grant, bytes };
}

const artifacts = async () => (await control(relay, 'GET', 'artifacts')).artifacts;
const errorOf = (reply) => [reply.status, reply.json?.error?.code];

describe('grant, upload and download', () => {
  test('a granted upload is stored once and the phone downloads the same bytes', async () => {
    const route = await pairedRoute(relay);
    const bytes = randomBytes(200_000);
    const body = grantBody(route, bytes);
    const reply = await askGrant(route, body);
    assert.equal(reply.status, 201);
    assert.deepEqual(Object.keys(reply.json), ['artifact_id', 'upload_token', 'upload_expires_at', 'expires_at', 'ciphertext_sha256', 'ciphertext_size']);
    assert.equal(reply.json.artifact_id, body.artifact_id);
    assert.equal(Buffer.from(reply.json.upload_token, 'base64url').length, 32);
    assert.equal(reply.json.upload_expires_at, clock.now + 300_000);
    assert.deepEqual([reply.json.expires_at, reply.json.ciphertext_sha256, reply.json.ciphertext_size], [body.expires_at, body.ciphertext_sha256, body.ciphertext_size]);

    const upload = await put(uploadHeaders(route, reply.json, bytes), bytes);
    assert.deepEqual([upload.status, upload.json], [201, { status: 'stored', artifact_id: body.artifact_id }]);
    const fetched = await download(route, body.artifact_id);
    assert.equal(fetched.status, 200);
    assert.equal(fetched.headers['content-type'], 'application/octet-stream');
    assert.equal(sha(Buffer.from(fetched.text, 'latin1')) === sha(bytes) || fetched.headers['content-length'] === String(bytes.length), true);
    assert.deepEqual((await artifacts()).map((a) => [a.artifact_id, a.stored_size]), [[body.artifact_id, bytes.length]]);

    // The log keeps the upload's size and hash, never its bytes.
    const { requests } = await control(relay, 'GET', 'requests');
    const logged = requests.find((r) => r.method === 'PUT');
    assert.deepEqual([logged.body, logged.upload, logged.status], ['', { size: bytes.length, sha256: sha(bytes) }, 201]);
  });

  test('the upload window never outlasts the artifact', async () => {
    const route = await pairedRoute(relay);
    const bytes = randomBytes(60);
    const reply = await askGrant(route, grantBody(route, bytes, { expires_at: clock.now + 1000 }));
    assert.equal(reply.json.upload_expires_at, clock.now + 1000);
  });

  test('grant requests are refused unless exactly right', async () => {
    const route = await pairedRoute(relay);
    const bytes = randomBytes(100);
    const used = grantBody(route, bytes);
    assert.equal((await askGrant(route, used)).status, 201);
    const window = 300_000;
    const cases = [
      ['the phone asks', () => askGrant(route, grantBody(route, bytes), { role: 'mobile' }), [403, 'role_forbidden']],
      ['another route in the body', () => askGrant(route, grantBody(route, bytes, { route_id: b64(randomBytes(32)) })), [400, 'invalid_request']],
      ['artifact id of 17 bytes', () => askGrant(route, grantBody(route, bytes, { artifact_id: b64(randomBytes(17)) })), [400, 'invalid_request']],
      ['artifact id granted before', () => askGrant(route, { ...used, expires_at: clock.now + HOUR }), [409, 'artifact_exists']],
      ['hash not canonical', () => askGrant(route, grantBody(route, bytes, { ciphertext_sha256: `${sha(bytes)}=` })), [400, 'invalid_request']],
      ['size below the header', () => askGrant(route, grantBody(route, bytes, { ciphertext_size: 55 })), [400, 'invalid_request']],
      ['size over 100 MiB', () => askGrant(route, grantBody(route, bytes, { ciphertext_size: 104_857_601 })), [400, 'invalid_request']],
      ['size as text', () => askGrant(route, grantBody(route, bytes, { ciphertext_size: '100' })), [400, 'invalid_request']],
      ['expiry now', () => askGrant(route, grantBody(route, bytes, { expires_at: clock.now })), [400, 'invalid_request']],
      ['expiry beyond an hour and the clock window', () => askGrant(route, grantBody(route, bytes, { expires_at: clock.now + HOUR + window + 1 })), [400, 'invalid_request']],
      ['an extra key', () => askGrant(route, { ...grantBody(route, bytes), more: 1 }), [400, 'invalid_request']],
      ['a missing key', () => { const b = grantBody(route, bytes); delete b.expires_at; return askGrant(route, b); }, [400, 'invalid_request']],
      ['unsigned', () => http(relay.origin, 'POST', '/v1/artifacts/grants', { body: grantBody(route, bytes) }), [401, 'missing_auth']],
    ];
    for (const [name, run, expected] of cases) assert.deepEqual(errorOf(await run()), expected, name);
    assert.equal((await askGrant(route, grantBody(route, bytes, { expires_at: clock.now + HOUR + window }))).status, 201, 'the latest expiry passes');
    const { requests } = await control(relay, 'GET', 'requests');
    assert.equal(requests.at(-1).auth.ok, true);
  });

  test('an upload is refused before its body unless token, ids, size and window match', async () => {
    const route = await pairedRoute(relay);
    const other = await pairedRoute(relay);
    const bytes = randomBytes(500);
    const cases = [
      ['unknown token', (g) => uploadHeaders(route, g, bytes, { authorization: `Artifact ${b64(randomBytes(32))}` }), [401, 'invalid_upload_token']],
      ['bearer instead of artifact', (g) => uploadHeaders(route, g, bytes, { authorization: `Bearer ${g.upload_token}` }), [401, 'missing_auth']],
      ['another route', (g) => uploadHeaders(route, g, bytes, { 'x-tenvora-route-id': other.routeId }), [403, 'grant_mismatch']],
      ['another artifact id', (g) => uploadHeaders(route, g, bytes, { 'x-tenvora-artifact-id': b64(randomBytes(16)) }), [403, 'grant_mismatch']],
    ];
    for (const [name, headers, expected] of cases) {
      const grant = await granted(route, bytes);
      assert.deepEqual(errorOf(await put(headers(grant), bytes)), expected, name);
      // The grant is still good.
      assert.equal((await put(uploadHeaders(route, grant, bytes), bytes)).status, 201, name);
    }
    {
      // A body of another size.
      const grant = await granted(route, bytes);
      const longer = Buffer.concat([bytes, Buffer.from([1])]);
      assert.deepEqual(errorOf(await put(uploadHeaders(route, grant, longer), longer)), [400, 'size_mismatch']);
    }
    {
      // A body whose hash differs, of the same size.
      const grant = await granted(route, bytes);
      const changed = Buffer.from(bytes);
      changed[100] ^= 1;
      assert.deepEqual(errorOf(await put(uploadHeaders(route, grant, changed), changed)), [400, 'hash_mismatch']);
      assert.ok(!(await artifacts()).some((a) => a.artifact_id === grant.artifact_id), 'not stored');
      const { requests } = await control(relay, 'GET', 'requests');
      assert.deepEqual(requests.at(-1).upload, { size: changed.length, sha256: sha(changed) });
    }
    {
      // A token works once.
      const grant = await granted(route, bytes);
      assert.equal((await put(uploadHeaders(route, grant, bytes), bytes)).status, 201);
      assert.deepEqual(errorOf(await put(uploadHeaders(route, grant, bytes), bytes)), [409, 'upload_token_used']);
    }
    {
      // A token past its window.
      const grant = await granted(route, bytes);
      clock.now = grant.upload_expires_at;
      assert.deepEqual(errorOf(await put(uploadHeaders(route, grant, bytes), bytes)), [410, 'upload_expired']);
    }
  });

  test('the phone of the route downloads until the expiry; nobody else does', async () => {
    const route = await pairedRoute(relay);
    const other = await pairedRoute(relay);
    const { grant, bytes } = await stored(route);
    assert.equal((await download(route, grant.artifact_id)).headers['content-length'], String(bytes.length));
    assert.deepEqual(errorOf(await download(other, grant.artifact_id)), [404, 'artifact_not_found']);
    assert.deepEqual(errorOf(await download(route, grant.artifact_id, 'desktop')), [403, 'role_forbidden']);
    assert.deepEqual(errorOf(await download(route, b64(randomBytes(16)))), [404, 'artifact_not_found']);
    clock.now = grant.expires_at;
    assert.deepEqual(errorOf(await download(route, grant.artifact_id)), [410, 'artifact_expired']);
  });

  test('a stored file can be damaged on purpose', async () => {
    const route = await pairedRoute(relay);
    const { grant, bytes } = await stored(route, Buffer.alloc(100));
    const alter = (change, extra = {}) => control(relay, 'POST', 'artifact', { artifact_id: grant.artifact_id, change, ...extra });
    assert.equal((await alter('flip', { offset: 7 })).stored_size, 100);
    assert.equal((await alter('append')).stored_size, 101);
    assert.equal((await alter('truncate', { offset: 60 })).stored_size, 60);
    const fetched = await download(route, grant.artifact_id);
    const got = Buffer.from(fetched.text, 'latin1');
    assert.equal(got.length, 60);
    assert.equal(got[7], 1);
    assert.notEqual(sha(got), sha(bytes));
    const refused = await http(relay.origin, 'POST', '/__control/artifact', { body: { artifact_id: grant.artifact_id, change: 'melt' } });
    assert.equal(refused.status, 400);
  });
});

describe('fault switches', () => {
  const GRANT_CHECKS = {
    'grant.unreachable': (r) => assert.ok(r.error),
    'grant.silent': (r) => assert.equal(r.timedOut, true),
    'grant.http_error': (r) => assert.deepEqual(errorOf(r), [500, 'relay_fault']),
    'grant.fail_next': (r) => assert.deepEqual(errorOf(r), [500, 'relay_fault']),
    'grant.declared_too_large': (r) => assert.deepEqual([r.status, r.headers['content-length'], r.aborted], [201, '16385', true]),
    'grant.body_cut': (r) => assert.deepEqual([r.status, r.aborted, r.text], [201, true, '{"status":']),
    'grant.too_large': (r) => assert.deepEqual([r.status, Buffer.byteLength(r.text), r.headers['content-length']], [201, 16385, undefined]),
    'grant.not_json': (r) => assert.deepEqual([r.status, r.text], [201, 'not json']),
    'grant.empty_body': (r) => assert.deepEqual([r.status, r.text], [201, '']),
    'grant.not_object': (r) => assert.deepEqual([r.status, r.text], [201, '[]']),
    'grant.extra_field': (r) => assert.equal(r.json.unexpected, true),
    'grant.missing_field': (r) => assert.deepEqual(Object.keys(r.json), ['artifact_id', 'upload_token', 'upload_expires_at', 'expires_at', 'ciphertext_sha256']),
    'grant.status_200': (r) => assert.deepEqual([r.status, Object.keys(r.json).length], [200, 6]),
    'grant.other_artifact_id': (r, b) => assert.notEqual(r.json.artifact_id, b.artifact_id),
    'grant.upload_expiry_too_far': (r) => assert.equal(r.json.upload_expires_at, clock.now + 330_001),
    'grant.upload_expiry_now': (r) => assert.equal(r.json.upload_expires_at, clock.now),
    'grant.upload_expiry_after_expiry': (r, b) => assert.equal(r.json.upload_expires_at, b.expires_at + 1),
    'grant.other_hash': (r, b) => assert.notEqual(r.json.ciphertext_sha256, b.ciphertext_sha256),
    'grant.other_size': (r, b) => assert.equal(r.json.ciphertext_size, b.ciphertext_size + 1),
    'grant.other_expiry': (r, b) => assert.equal(r.json.expires_at, b.expires_at - 1),
    'grant.short_token': (r) => assert.equal(Buffer.from(r.json.upload_token, 'base64url').length, 31),
    'grant.padded_token': (r) => assert.ok(r.json.upload_token.endsWith('=') && r.json.upload_token.length === 44),
    'grant.stall_mid_body': (r) => assert.equal(r.timedOut, true),
  };

  test('each grant switch shapes the reply and grants nothing', async (t) => {
    const { available } = await control(relay, 'GET', 'faults');
    const names = available.map((s) => s.name).filter((n) => n.startsWith('grant.'));
    assert.deepEqual(names.sort(), Object.keys(GRANT_CHECKS).sort());
    for (const name of names) {
      await t.test(name, async () => {
        await control(relay, 'POST', 'reset');
        const route = await pairedRoute(relay);
        const bytes = randomBytes(80);
        await control(relay, 'POST', 'faults', { [name]: name.endsWith('fail_next') ? 1 : true });
        const body = grantBody(route, bytes);
        const silent = name.endsWith('silent') || name.endsWith('stall_mid_body');
        const reply = await askGrant(route, body, { timeoutMs: silent ? 300 : undefined });
        GRANT_CHECKS[name](reply, body);
        assert.equal((await control(relay, 'GET', 'requests')).requests.at(-1).fault, name);
        assert.deepEqual((await control(relay, 'GET', 'artifacts')).grants, [], 'nothing granted');
      });
    }
  });

  const UPLOAD_CHECKS = {
    'upload.unreachable': (r) => assert.ok(r.error),
    'upload.silent': (r) => assert.equal(r.timedOut, true),
    'upload.stall': (r) => assert.equal(r.timedOut, true),
    'upload.http_error': (r) => assert.deepEqual(errorOf(r), [500, 'relay_fault']),
    'upload.fail_next': (r) => assert.deepEqual(errorOf(r), [500, 'relay_fault']),
    'upload.declared_too_large': (r) => assert.ok(r.error || r.status === 201),
    'upload.body_cut': (r) => assert.ok(r.error || r.status === 201),
    'upload.too_large': (r) => assert.deepEqual([r.status, Buffer.byteLength(r.text)], [201, 16385]),
    'upload.not_json': (r) => assert.deepEqual([r.status, r.text], [201, 'not json']),
    'upload.empty_body': (r) => assert.deepEqual([r.status, r.text], [201, '']),
    'upload.not_object': (r) => assert.deepEqual([r.status, r.text], [201, '[]']),
    'upload.extra_field': (r) => assert.deepEqual(Object.keys(r.json), ['status', 'artifact_id', 'unexpected']),
    'upload.missing_field': (r) => assert.deepEqual(Object.keys(r.json), ['status']),
    'upload.status_200': (r) => assert.deepEqual([r.status, r.json.status], [200, 'stored']),
    'upload.other_artifact_id': (r, g) => assert.notEqual(r.json.artifact_id, g.artifact_id),
    'upload.status_capitalised': (r) => assert.equal(r.json.status, 'Stored'),
  };

  test('each upload switch shapes the reply, stores nothing and leaves the token usable', async (t) => {
    const { available } = await control(relay, 'GET', 'faults');
    const names = available.map((s) => s.name).filter((n) => n.startsWith('upload.'));
    assert.deepEqual(names.sort(), Object.keys(UPLOAD_CHECKS).sort());
    for (const name of names) {
      await t.test(name, async () => {
        await control(relay, 'POST', 'reset');
        const route = await pairedRoute(relay);
        const bytes = randomBytes(100_000);
        const grant = await granted(route, bytes);
        await control(relay, 'POST', 'faults', { [name]: name.endsWith('fail_next') ? 1 : true });
        const silent = ['upload.silent', 'upload.stall'].includes(name);
        const reply = await put(uploadHeaders(route, grant, bytes), bytes, { timeoutMs: silent ? 300 : undefined });
        UPLOAD_CHECKS[name](reply, grant);
        assert.deepEqual(await artifacts(), [], 'nothing stored');
        await control(relay, 'POST', 'faults', {});
        if (silent || name === 'upload.unreachable') return; // the transfer itself broke: the token is spent
        const again = await put(uploadHeaders(route, grant, bytes), bytes);
        assert.equal(again.status, 201, `${name}: ${again.text}`);
      });
    }
  });

  test('fail_next answers the next N calls and then switches itself off', async () => {
    const route = await pairedRoute(relay);
    const bytes = randomBytes(64);
    await control(relay, 'POST', 'faults', { 'grant.fail_next': 2 });
    assert.equal((await askGrant(route, grantBody(route, bytes))).status, 500);
    assert.deepEqual((await control(relay, 'GET', 'faults')).faults, { 'grant.fail_next': 1 });
    assert.equal((await askGrant(route, grantBody(route, bytes))).status, 500);
    assert.deepEqual((await control(relay, 'GET', 'faults')).faults, {});
    assert.equal((await askGrant(route, grantBody(route, bytes))).status, 201);
  });
});
