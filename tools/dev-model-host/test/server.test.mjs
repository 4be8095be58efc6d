import assert from 'node:assert/strict';
import { createHash } from 'node:crypto';
import { request } from 'node:https';
import { after, before, test } from 'node:test';
import { readFileSync } from 'node:fs';
import { CA_PATH, MODEL_PATH, startDevModelHost } from '../src/server.mjs';

const ca = readFileSync(CA_PATH);
let host;
before(async () => {
  host = await startDevModelHost({ size: 300_000 });
});
after(() => host.close());

// The answer to one request; a cut connection resolves with what arrived and `cut` set.
function call(method, url, body, { stopAfter } = {}) {
  return new Promise((resolve, reject) => {
    const req = request(url, { method, ca }, (res) => {
      const chunks = [];
      let length = 0;
      const done = (cut) =>
        resolve({ status: res.statusCode, headers: res.headers, body: Buffer.concat(chunks), cut });
      res.on('data', (c) => {
        chunks.push(c);
        length += c.length;
        if (stopAfter !== undefined && length >= stopAfter) {
          req.destroy();
          done(false);
        }
      });
      res.on('end', () => done(false));
      res.on('aborted', () => done(true));
      res.on('error', () => done(true));
    });
    req.on('error', reject);
    req.end(body);
  });
}
const setState = async (state) =>
  JSON.parse((await call('POST', `${host.origin}/__control/state`, JSON.stringify(state))).body);
const served = async () => JSON.parse((await call('GET', `${host.origin}/__control/requests`)).body);
const sha = (bytes) => createHash('sha256').update(bytes).digest('hex');

test('serves the model whose size and digest it announces, and counts what it served', async () => {
  const info = await setState({ faults: [] });
  assert.equal(info.url, `${host.origin}${MODEL_PATH}`);
  assert.ok(info.url.endsWith('/ggml-base.en.bin'));
  const res = await call('GET', info.url);
  assert.equal(res.status, 200);
  assert.equal(Number(res.headers['content-length']), info.size);
  assert.equal(res.body.length, info.size);
  assert.equal(sha(res.body), info.sha256);
  assert.deepEqual(await served(), { requests: 1, bytes: info.size, paths: [MODEL_PATH] });
});

test('a new size makes new content', async () => {
  const info = await setState({ size: 1234 });
  const res = await call('GET', info.url);
  assert.equal(res.body.length, 1234);
  assert.equal(sha(res.body), info.sha256);
  await setState({ size: 300_000 });
});

test('each fault switch spoils the download in its own way', async () => {
  const { size, sha256 } = await setState({ faults: [] });
  const cases = [
    ['status_404', (r) => assert.equal(r.status, 404)],
    ['status_500', (r) => assert.equal(r.status, 500)],
    ['cut', (r) => {
      assert.equal(Number(r.headers['content-length']), size);
      assert.ok(r.cut && r.body.length < size);
    }],
    ['short', (r) => {
      assert.ok(!r.cut);
      assert.ok(r.body.length < size);
      assert.equal(Number(r.headers['content-length']), r.body.length);
    }],
    ['oversize', (r) => {
      assert.ok(r.body.length > size);
      assert.equal(Number(r.headers['content-length']), r.body.length);
    }],
    ['corrupt', (r) => {
      assert.equal(r.body.length, size);
      assert.notEqual(sha(r.body), sha256);
    }],
  ];
  for (const [fault, check] of cases) {
    const info = await setState({ faults: [fault] });
    check(await call('GET', info.url));
  }
  const undeclared = await setState({ faults: ['oversize'], options: { declare_length: false } });
  const res = await call('GET', undeclared.url);
  assert.equal(res.headers['content-length'], undefined);
  assert.ok(res.body.length > size);
});

test('stall stops sending after the given bytes; trickle sends one byte at a time', async () => {
  let info = await setState({ faults: ['stall'], options: { stall_after: 1000 } });
  const stalled = call('GET', info.url);
  await new Promise((r) => setTimeout(r, 300));
  assert.equal((await served()).bytes, 1000);
  info = await setState({ faults: ['trickle'], options: { trickle_ms: 50 } });
  const res = await call('GET', info.url, undefined, { stopAfter: 3 });
  assert.equal(res.body.length, 3);
  void stalled;
});

test('hold keeps the last bytes back until released', async () => {
  const info = await setState({ faults: ['hold'], options: { hold_bytes: 1000 } });
  const pending = call('GET', info.url);
  await new Promise((r) => setTimeout(r, 300));
  assert.equal((await served()).bytes, info.size - 1000);
  await call('POST', `${host.origin}/__control/release`);
  const res = await pending;
  assert.equal(sha(res.body), info.sha256);
});

test('redirects go to another https path on this host, or to plain http', async () => {
  let info = await setState({ faults: ['redirect'] });
  let res = await call('GET', info.url);
  assert.equal(res.status, 302);
  assert.ok(res.headers.location.startsWith(`${host.origin}/`));
  assert.ok(res.headers.location.endsWith('/ggml-base.en.bin'));
  const moved = await call('GET', res.headers.location);
  assert.equal(sha(moved.body), info.sha256);
  info = await setState({ faults: ['redirect_http'] });
  res = await call('GET', info.url);
  assert.ok(res.headers.location.startsWith('http://localhost:'));
});

test('unknown fault switches are refused', async () => {
  const res = await call('POST', `${host.origin}/__control/state`, JSON.stringify({ faults: ['nope'] }));
  assert.equal(res.status, 400);
});
