// Time and size faults of REST answers, per path: late, never, padded, wrongly declared, cut, not JSON.
import { test, before, after, beforeEach } from 'node:test';
import assert from 'node:assert/strict';
import net from 'node:net';
import { startServer, TOKEN } from './helpers.mjs';

let srv;
before(async () => { srv = await startServer(); });
after(() => srv.server.close());
beforeEach(() => srv.api('POST', '/__control/reset'));

const LIMIT = 524288;
const faults = (http) => srv.api('POST', '/__control/faults', { http });

// One request on a raw connection: everything the server writes until it closes or `waitMs` passes.
function rawGet(path, waitMs = 2000) {
  return new Promise((resolve, reject) => {
    const socket = net.connect(srv.server.port, '127.0.0.1');
    const chunks = [];
    let closed = false;
    const timer = setTimeout(() => finish(), waitMs);
    function finish() {
      clearTimeout(timer);
      socket.destroy();
      const all = Buffer.concat(chunks);
      const split = all.indexOf('\r\n\r\n');
      const head = split < 0 ? all.toString() : all.subarray(0, split).toString();
      const headers = Object.fromEntries(head.split('\r\n').slice(1).map((l) => l.split(/:\s*/, 2)).map(([k, v]) => [k.toLowerCase(), v]));
      resolve({ raw: all, status: Number(head.split(' ')[1]) || null, headers, body: split < 0 ? Buffer.alloc(0) : all.subarray(split + 4), closed });
    }
    socket.on('data', (d) => chunks.push(d));
    socket.on('close', () => { closed = true; finish(); });
    socket.on('error', reject);
    socket.write(`GET ${path} HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Quillomast-Token: ${TOKEN}\r\nConnection: close\r\n\r\n`);
  });
}

test('body_bytes pads the real answer to exactly that many bytes and it stays the same JSON', async () => {
  for (const size of [LIMIT, LIMIT + 1]) {
    await faults({ '/v1/inbox': { body_bytes: size } });
    const res = await srv.api('GET', '/v1/inbox?session_id=s-slack-1&state=pending');
    assert.equal(res.status, 200);
    assert.equal(Buffer.byteLength(res.text), size);
    assert.equal(Number(res.headers.get('content-length')), size);
    assert.deepEqual(res.json.items.map((i) => i.id), ['inbox_1'], 'the padding is one ignorable key');
  }
  await faults({ '/v1/inbox': { body_bytes: 10 } });
  const tooSmall = await srv.api('GET', '/v1/inbox');
  assert.equal(tooSmall.status, 500);
  assert.match(tooSmall.json.error, /too small/);
});

test('declared_length and cut_short send a length that is not the body and close', async () => {
  await faults({ '/v1/sessions': { declared_length: LIMIT + 1 }, '/v1/inbox': { cut_short: true } });
  const declared = await rawGet('/v1/sessions');
  assert.equal(declared.status, 200);
  assert.equal(declared.headers['content-length'], String(LIMIT + 1));
  assert.ok(declared.closed);
  assert.ok(declared.body.length < LIMIT + 1);
  assert.ok(JSON.parse(declared.body).sessions, 'the bytes sent are the real answer');

  const cut = await rawGet('/v1/inbox');
  assert.equal(cut.status, 200);
  const length = Number(cut.headers['content-length']);
  assert.ok(cut.closed);
  assert.equal(cut.body.length, Math.floor(length / 2));
  await assert.rejects(fetch(`${srv.url}/v1/inbox`, { headers: { 'X-Quillomast-Token': TOKEN } }).then((r) => r.text()));
});

test('not_json answers 200 with a body that is not JSON; other paths are untouched', async () => {
  await faults({ '/v1/inbox/*/resolve': { not_json: true } });
  const res = await srv.api('POST', '/v1/inbox/inbox_1/resolve', { resolution: 'allow' });
  assert.equal(res.status, 200);
  assert.equal(res.json, undefined);
  assert.match(res.text, /not JSON/);
  const item = (await srv.api('GET', '/v1/inbox?session_id=s-slack-1')).json.items.find((i) => i.id === 'inbox_1');
  assert.equal(item.state, 'resolved', 'the route still did its work');
  assert.ok((await srv.api('GET', '/v1/sessions')).json.sessions);
  assert.ok((await srv.api('GET', '/v1/inbox/routing')).json.bindings, 'a pattern matches its own number of segments only');
});

test('an exact path wins over a pattern', async () => {
  await faults({ '/v1/sessions/*/messages': { not_json: true }, '/v1/sessions/s-old/messages': { delay_ms: 1 } });
  assert.equal((await srv.api('GET', '/v1/sessions/s-welcome/messages')).json, undefined);
  assert.ok((await srv.api('GET', '/v1/sessions/s-old/messages')).json.messages);
});

test('delay_ms answers late; never holds the answer while the request is recorded', async () => {
  await faults({ '/v1/sessions': { delay_ms: 150 }, '/v1/inbox': { never: true } });
  const started = Date.now();
  const late = await srv.api('GET', '/v1/sessions');
  assert.ok(Date.now() - started >= 140, `answered after ${Date.now() - started} ms`);
  assert.ok(late.json.sessions);

  const held = await rawGet('/v1/inbox?state=pending', 300);
  assert.equal(held.raw.length, 0, 'nothing written');
  assert.equal(held.closed, false, 'the connection stays open');
  const { requests } = (await srv.api('GET', '/__control/requests')).json;
  assert.deepEqual(requests.map((r) => r.path), ['/v1/sessions', '/v1/inbox?state=pending']);
  assert.equal(requests[1].headers['x-quillomast-token'], TOKEN);
});

test('faults apply to error answers too, are listed, cleared by null or reset, and checked', async () => {
  await faults({ '/v1/inbox/nope/resolve': { not_json: true, delay_ms: 1 } });
  assert.deepEqual((await srv.api('GET', '/__control/faults')).json.http, { '/v1/inbox/nope/resolve': { not_json: true, delay_ms: 1 } });
  const res = await srv.api('POST', '/v1/inbox/nope/resolve', { resolution: 'x' });
  assert.equal(res.status, 200);
  assert.equal(res.json, undefined);
  await faults(null);
  assert.equal((await srv.api('POST', '/v1/inbox/nope/resolve', { resolution: 'x' })).status, 404);
  await faults({ '/v1/sessions': { never: true } });
  await srv.api('POST', '/__control/reset');
  assert.ok((await srv.api('GET', '/v1/sessions')).json.sessions);

  const bad = [
    [[], /object of path/],
    [{ 'v1/x': {} }, /must start with/],
    [{ '/v1/x': { slow: true } }, /unknown fault slow/],
    [{ '/v1/x': { delay_ms: -1 } }, /invalid value for delay_ms/],
    [{ '/v1/x': { body_bytes: 0 } }, /invalid value for body_bytes/],
    [{ '/v1/x': { not_json: true, cut_short: true } }, /at most one/],
  ];
  for (const [http, error] of bad) {
    const r = await faults(http);
    assert.equal(r.status, 400, JSON.stringify(http));
    assert.match(r.json.error, error);
  }
  assert.deepEqual((await srv.api('GET', '/__control/faults')).json.http, {}, 'a refused body changes nothing');
});
