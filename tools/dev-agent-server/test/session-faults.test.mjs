// Faults of the session socket: the opening ("ready" late, missing, replaced; the upgrade never
// answered), frames a turn sends that are not JSON objects with a type, and a turn deaf to interrupts.
import { test, before, after, beforeEach } from 'node:test';
import assert from 'node:assert/strict';
import net from 'node:net';
import WebSocket from 'ws';
import { startServer, openSocket, TOKEN } from './helpers.mjs';

let srv;
before(async () => { srv = await startServer(); });
after(() => srv.server.close());
beforeEach(() => srv.api('POST', '/__control/reset'));

const faults = (body) => srv.api('POST', '/__control/faults', body);

// Every frame as { text | binary }, with the time it came.
function rawSocket(path) {
  // The server's delay starts after the upgrade, so after this; the client's 'open' may come later.
  const created = Date.now();
  const ws = new WebSocket(srv.wsUrl + path, ['quillomast', TOKEN]);
  const frames = [];
  let wake = () => {};
  ws.on('message', (data, isBinary) => {
    frames.push({ at: Date.now(), ...(isBinary ? { binary: Buffer.from(data) } : { text: data.toString() }) });
    wake();
  });
  const opened = new Promise((resolve, reject) => { ws.once('open', () => resolve(created)); ws.once('error', reject); });
  const nth = async (n, ms = 3000) => {
    const end = Date.now() + ms;
    while (frames.length <= n) {
      if (Date.now() > end) throw new Error(`no frame ${n}; got ${frames.length}`);
      await new Promise((r) => { wake = r; setTimeout(r, 20); });
    }
    return frames[n];
  };
  return { ws, frames, opened, nth };
}

test('ready can come late, not at all, or be replaced by another frame', async () => {
  const cases = [
    [{ ready_delay_ms: 120 }, (f, opened) => { assert.equal(JSON.parse(f.text).type, 'ready'); assert.ok(f.at - opened >= 110, `${f.at - opened} ms`); }],
    [{ ready: { json: { type: 'turn_start', data: {} } } }, (f) => assert.deepEqual(JSON.parse(f.text), { type: 'turn_start', data: {} })],
    [{ ready: { text: 'ready?' } }, (f) => assert.equal(f.text, 'ready?')],
    [{ ready: { binary: Buffer.from('ready').toString('base64') } }, (f) => assert.equal(f.binary.toString(), 'ready')],
  ];
  for (const [session_socket, check] of cases) {
    await faults({ session_socket });
    const s = rawSocket('/ws/session/f1?agent=fennim');
    const opened = await s.opened;
    check(await s.nth(0), opened);
    s.ws.close();
  }
  await faults({ session_socket: { ready: 'missing' } });
  const silent = rawSocket('/ws/session/f1?agent=fennim');
  await silent.opened;
  silent.ws.send(JSON.stringify({ type: 'user_message', text: 'hi' }));
  await silent.nth(0);
  assert.equal(JSON.parse(silent.frames[0].text).type, 'turn_start', 'the session works, only ready is missing');
  silent.ws.close();
});

test('opening faults can name one session; others open as usual; null clears them', async () => {
  await faults({ session_socket: { session_id: 'only-me', ready: 'missing' } });
  const other = openSocket(`${srv.wsUrl}/ws/session/someone-else`);
  assert.equal((await other.next()).type, 'ready');
  other.ws.close();
  assert.deepEqual((await srv.api('GET', '/__control/faults')).json.session_socket, { session_id: 'only-me', ready: 'missing' });
  await faults({ session_socket: null });
  const me = openSocket(`${srv.wsUrl}/ws/session/only-me`);
  assert.equal((await me.next()).type, 'ready');
  me.ws.close();
  for (const [session_socket, error] of [[{ ready: 'late' }, /ready must be one of/], [{ upgrade: 'refuse' }, /invalid value for upgrade/], [{ nap: 1 }, /unknown fault nap/]]) {
    const r = await faults({ session_socket });
    assert.equal(r.status, 400);
    assert.match(r.json.error, error);
  }
});

test('an upgrade left unanswered: the request is read and recorded, nothing is written back', async () => {
  await faults({ session_socket: { upgrade: 'hang' } });
  const socket = net.connect(srv.server.port, '127.0.0.1');
  const got = [];
  socket.on('data', (d) => got.push(d));
  socket.write(['GET /ws/session/h1?agent=fennim HTTP/1.1', 'Host: 127.0.0.1', 'Upgrade: websocket', 'Connection: Upgrade',
    'Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==', 'Sec-WebSocket-Version: 13', `Sec-WebSocket-Protocol: quillomast, ${TOKEN}`, '', ''].join('\r\n'));
  await new Promise((r) => setTimeout(r, 300));
  assert.equal(Buffer.concat(got).length, 0);
  assert.equal(socket.destroyed, false);
  const { requests } = (await srv.api('GET', '/__control/requests')).json;
  assert.deepEqual(requests.map((r) => [r.method, r.path]), [['OPEN', '/ws/session/h1?agent=fennim']]);
  socket.destroy();
  // Other paths still upgrade.
  const events = openSocket(`${srv.wsUrl}/ws/events`);
  await events.opened;
  events.ws.close();
});

test('frame steps send text that is not JSON, JSON without a type, or binary, mid-turn', async () => {
  await srv.api('POST', '/__control/script', {
    steps: [{ say: 'a' }, { frame: { text: 'not json' } }, { frame: { json: { data: { text: 'x' } } } }, { frame: { binary: 'AAE=' } }, { say: 'b' }],
  });
  const s = rawSocket('/ws/session/f2?agent=fennim');
  await s.opened;
  await s.nth(0);
  s.ws.send(JSON.stringify({ type: 'user_message', text: 'go' }));
  const end = Date.now() + 3000;
  while (!s.frames.some((f) => f.text?.includes('turn_done')) && Date.now() < end) await new Promise((r) => setTimeout(r, 20));
  const shown = s.frames.map((f) => (f.binary ? `binary:${f.binary.toString('hex')}` : f.text.startsWith('{"type"') ? JSON.parse(f.text).type : f.text));
  const at = shown.indexOf('not json');
  assert.ok(at > 0, shown.join(' '));
  assert.deepEqual(shown.slice(at, at + 3), ['not json', '{"data":{"text":"x"}}', 'binary:0001']);
  assert.equal(shown.at(-1), 'turn_done');
  s.ws.close();
});

test('a script with ignore_interrupt runs to its end though interrupted', async () => {
  await srv.api('POST', '/__control/script', { ignore_interrupt: true, steps: [{ question: 'Wait?' }, { say: 'still here' }] });
  const s = openSocket(`${srv.wsUrl}/ws/session/deaf`);
  await s.next('ready');
  s.send({ type: 'user_message', text: 'go' });
  await s.next('question_requested');
  s.send({ type: 'interrupt' });
  s.send({ type: 'question_response', answer: 'yes' });
  const rest = await s.until('turn_done');
  assert.ok(!rest.some((m) => m.type === 'interrupted'));
  assert.equal(rest.find((m) => m.type === 'assistant_message').data.text, 'still here');
  const { requests } = (await srv.api('GET', '/__control/requests')).json;
  assert.ok(requests.some((r) => r.message?.type === 'interrupt'), 'the interrupt is recorded');
  // The next turn without the option stops on interrupt again.
  await srv.api('POST', '/__control/script', { steps: [{ question: 'Again?' }] });
  s.send({ type: 'user_message', text: 'two' });
  await s.next('question_requested');
  s.send({ type: 'interrupt' });
  assert.deepEqual((await s.until('turn_done')).map((m) => m.type), ['interrupted', 'turn_done']);
  s.ws.close();
});
