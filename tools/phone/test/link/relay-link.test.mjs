// The phone on the development relay's connect socket, with a desktop played by the test (the
// same link rules, the desktop's half of the envelope): every event arrives once and in order
// whatever the relay's switches do, the route's end is noticed, and the command line works.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { request } from 'node:https';
import { after, before, beforeEach, test } from 'node:test';
import { setTimeout as sleep } from 'node:timers/promises';
import { CA_PATH, startDevRelay } from '../../../dev-relay/src/relay.mjs';
import { connectPhone } from '../../lib/connection.mjs';
import { identity } from '../../lib/peer.mjs';
import { connectDesktop } from '../support/desktop-side.mjs';
import { connectCli } from '../support/phone-cli.mjs';

const CA = readFileSync(CA_PATH);
const TIMING = { heartbeatMs: 200, reconnectMs: 10 };
let relay;
before(async () => (relay = await startDevRelay({ host: '127.0.0.1', port: 0 })));
after(() => relay.close());

function control(method, path, body) {
  return new Promise((resolve, reject) => {
    const req = request(new URL(`/__control/${path}`, relay.origin), { method, ca: CA, headers: { 'content-type': 'application/json' } }, (res) => {
      let text = '';
      res.on('data', (chunk) => (text += chunk));
      res.on('end', () => resolve(JSON.parse(text)));
    });
    req.on('error', reject);
    req.end(body === undefined ? undefined : JSON.stringify(body));
  });
}
beforeEach(() => control('POST', 'reset'));

async function eventually(check, what, ms = 30000) {
  const end = Date.now() + ms;
  while (!(await check())) {
    if (Date.now() > end) assert.fail(`timed out waiting for ${typeof what === 'function' ? what() : what}`);
    await sleep(10);
  }
}

// A route made at the relay for fresh keys, and both ends on it.
async function route({ phoneState } = {}) {
  const phone = identity();
  const desktop = identity();
  const made = await control('POST', 'routes', { desktop_public_key: desktop.identityText, mobile_public_key: phone.identityText });
  const ends = {
    phone,
    desktop,
    routeId: made.route_id,
    tokens: { desktop: made.desktop.token, mobile: made.mobile.token },
    startPhone: (state) => connectPhone({
      ...TIMING, origin: relay.origin, ca: CA, routeId: made.route_id, capability: { token: made.mobile.token }, phone, state,
      desktop: { identityText: desktop.identityText, exchangeText: desktop.exchangeText, keyId: desktop.keyId },
    }),
    startDesktop: () => connectDesktop({ ...TIMING, origin: relay.origin, ca: CA, routeId: made.route_id, token: made.desktop.token, desktop, phone }),
  };
  ends.phoneLink = ends.startPhone(phoneState);
  ends.desktopLink = ends.startDesktop();
  return ends;
}

const collect = (link) => {
  const got = [];
  link.on('event', (event) => got.push(event));
  return got;
};
const links = async () => (await control('GET', 'links')).routes;

test('the desktop can seal nothing for the phone before the phone\'s first frame', async () => {
  const ends = await route();
  const atDesktop = collect(ends.desktopLink);
  const atPhone = collect(ends.phoneLink);
  assert.throws(() => ends.desktopLink.send('device.online', {}), /peer exchange key is not established/);
  ends.phoneLink.send('task.create', { task_id: 'T1', content: 'first' });
  await eventually(() => atDesktop.length === 1, 'the first phone event');
  assert.equal(atDesktop[0].device_id, ends.phone.keyId);
  ends.desktopLink.send('device.online', {});
  await eventually(() => atPhone.length === 1, 'the desktop\'s answer');
  assert.deepEqual([atPhone[0].type, atPhone[0].device_id, atPhone[0].session_id], ['device.online', ends.desktop.keyId, 'device']);
  await Promise.all([ends.phoneLink.close(), ends.desktopLink.close()]);
});

// Each relay switch, on the frames of one side: both sides send N numbered events, interleaved,
// and each side hands every event of the other up once, in order.
const N = 12;
const SWITCHES = [
  [],
  ['link.drop_before_accept'],
  ['link.drop_after_take'],
  ['link.deliver_twice'],
  ['link.accept_twice'],
  ['link.reorder'],
  ['link.skip'],
  ['link.withhold_accept'],
  ['link.wrong_accept'],
  ['link.relay_error', { code: 'relay_fault', on: 'frame' }],
  ['link.close', { code: 1011, on: 'frame' }],
  ['link.close', { code: null, on: 'frame' }],
  ['link.drop', { on: 'frame' }],
  ['link.not_a_frame', { on: 'frame' }],
  ['link.binary', { on: 'frame' }],
  ['link.pong_trailing_blank', {}],
  ['link.no_pong', {}],
  ['link.refuse_upgrade', {}],
  ['link.delay', { ms: 5 }],
];

test('exactly once, in order, both ways, under each relay switch', async () => {
  for (const [name, options = {}] of SWITCHES) {
    for (const role of name ? ['mobile', 'desktop'] : [null]) {
      const what = name ? `${name} ${JSON.stringify(options)} on the ${role}` : 'no switch';
      await control('POST', 'reset');
      if (name) await control('POST', 'faults', { [name]: { ...options, role, after: 2 } });
      const ends = await route();
      const atDesktop = collect(ends.desktopLink);
      const atPhone = collect(ends.phoneLink);
      ends.phoneLink.send('task.create', { task_id: 'P1', content: 'phone 1' });
      await eventually(() => atDesktop.length >= 1, `${what}: the first phone event`);
      for (let n = 1; n <= N; n += 1) {
        ends.desktopLink.send('message.delta', { task_id: 'T', stream_id: 'S', delta: `desktop ${n}` }, 's1');
        if (n < N) ends.phoneLink.send('task.create', { task_id: `P${n + 1}`, content: `phone ${n + 1}` });
      }
      await eventually(() => atDesktop.length >= N && atPhone.length >= N, `${what}: every event`);
      await eventually(async () => {
        const [state] = await links();
        return ends.phoneLink.counters().pending === 0 && ends.desktopLink.counters().pending === 0 &&
          state.from.mobile.frames.every((f) => f.acknowledged) && state.from.desktop.frames.every((f) => f.acknowledged);
      }, `${what}: everything released and acknowledged`);
      assert.deepEqual(atDesktop.map((e) => e.payload.content), Array.from({ length: N }, (_, i) => `phone ${i + 1}`), what);
      assert.deepEqual(atPhone.map((e) => e.payload.delta), Array.from({ length: N }, (_, i) => `desktop ${i + 1}`), what);
      const [state] = await links();
      assert.deepEqual(state.from.mobile.frames.map((f) => f.sequence), Array.from({ length: N }, (_, i) => i + 1), `${what}: the relay took each phone frame once`);
      assert.deepEqual(state.from.desktop.frames.map((f) => f.sequence), Array.from({ length: N }, (_, i) => i + 1), `${what}: the relay took each desktop frame once`);
      await Promise.all([ends.phoneLink.close(), ends.desktopLink.close()]);
    }
  }
});

test('a phone started again from its saved state goes on: no sequence reused, nothing handed up twice', async () => {
  const ends = await route();
  const atDesktop = collect(ends.desktopLink);
  let atPhone = collect(ends.phoneLink);
  ends.phoneLink.send('task.create', { task_id: 'P1', content: 'one' });
  await eventually(() => atDesktop.length === 1, 'the first event');
  ends.desktopLink.send('device.online', {});
  await eventually(() => atPhone.length === 1, 'the desktop event');
  await ends.phoneLink.close();
  const saved = JSON.parse(JSON.stringify(ends.phoneLink.state()));
  // Meanwhile the desktop queues two more.
  ends.desktopLink.send('device.busy', {});
  ends.desktopLink.send('device.offline', {});
  const phone = ends.startPhone(saved);
  atPhone = collect(phone);
  phone.send('task.cancel', { task_id: 'P1' });
  await eventually(() => atPhone.length === 2 && atDesktop.length === 2, 'the events after the restart');
  assert.deepEqual(atPhone.map((e) => e.type), ['device.busy', 'device.offline']);
  assert.equal(atDesktop[1].type, 'task.cancel');
  const [state] = await links();
  assert.deepEqual(state.from.mobile.frames.map((f) => f.sequence), [1, 2]);
  assert.deepEqual(state.from.mobile.replays, []);
  await Promise.all([phone.close(), ends.desktopLink.close()]);
});

test('the route ends for the phone on a revocation, an expired history, or a refused upgrade', async () => {
  const cases = [
    ['revocation', (ends) => control('POST', 'routes/revoke', { route_id: ends.routeId }), 'closed:4003'],
    ['expiry', (ends) => control('POST', 'routes/expire', { route_id: ends.routeId }), 'route_history_expired'],
  ];
  for (const [what, act, reason] of cases) {
    const ends = await route();
    await eventually(() => ends.phoneLink.isOpen(), `${what}: connected`);
    const ended = new Promise((resolve) => ends.phoneLink.once('ended', resolve));
    await act(ends);
    assert.deepEqual(await ended, { reason }, what);
    const again = ends.startPhone();
    const refused = await new Promise((resolve) => again.once('ended', resolve));
    assert.match(refused.reason, /^upgrade_refused:(403|410)$/, what);
    await Promise.all([again.close(), ends.phoneLink.close(), ends.desktopLink.close()]);
  }
});

test('the command line: events in on stdin, the desktop\'s events and the counters out as JSON lines', async (t) => {
  const ends = await route();
  await ends.phoneLink.close();
  const atDesktop = collect(ends.desktopLink);
  const { child, lines, exited } = connectCli(t, { origin: relay.origin, routeId: ends.routeId, token: ends.tokens.mobile, phone: ends.phone, desktop: ends.desktop });
  await eventually(() => lines.some((l) => l.connected), () => `connected (printed so far: ${JSON.stringify(lines)})`);
  child.stdin.write(`${JSON.stringify({ send: { type: 'task.create', payload: { task_id: 'T1', content: 'from the shell' }, session_id: 's1' } })}\n`);
  await eventually(() => atDesktop.length === 1, 'the event at the desktop');
  assert.deepEqual([atDesktop[0].payload.content, atDesktop[0].session_id], ['from the shell', 's1']);
  ends.desktopLink.send('task.completed', { task_id: 'T1' }, 's1');
  await eventually(() => lines.some((l) => l.event), 'the desktop event printed');
  child.stdin.write(`${JSON.stringify({ send: { type: 'task.create', payload: { task_id: 'bad id' } } })}\n`);
  child.stdin.end();
  assert.equal(await exited, 0);
  assert.deepEqual(lines.find((l) => l.queued).queued, { sequence: 1, event_id: atDesktop[0].event_id }, 'no send stamp unless asked');
  assert.equal(lines.find((l) => l.event).event.type, 'task.completed');
  assert.deepEqual(Object.keys(lines.find((l) => l.event)), ['event'], 'no receipt stamp unless asked');
  assert.equal(lines.find((l) => l.error).error, 'invalid Remote task_id');
  assert.ok(lines.some((l) => l.presence?.role === 'desktop' && l.presence.online));
  const counters = lines.at(-1).counters;
  assert.deepEqual([counters.queued, counters.received, counters.pending], [1, 1, 0]);
  await ends.desktopLink.close();
});

test('the command line with --stamp-receipts: each send tells when it was made, each event line when its frame arrived and its size', async (t) => {
  const ends = await route();
  await ends.phoneLink.close();
  const atDesktop = collect(ends.desktopLink);
  const { child, lines, exited } = connectCli(t, { origin: relay.origin, routeId: ends.routeId, token: ends.tokens.mobile, phone: ends.phone, desktop: ends.desktop }, '--stamp-receipts');
  await eventually(() => lines.some((l) => l.connected), 'connected');
  const sending = Date.now();
  child.stdin.write(`${JSON.stringify({ send: { type: 'task.create', payload: { task_id: 'T1', content: 'x' }, session_id: 's1' } })}\n`);
  await eventually(() => atDesktop.length === 1 && lines.some((l) => l.queued), 'the event at the desktop');
  const before = Date.now();
  // The send is stamped on the receipts' clock, between the request and the event's arrival.
  const queued = lines.find((l) => l.queued).queued;
  assert.deepEqual(Object.keys(queued), ['sequence', 'event_id', 'sent_at_ms', 'handed_at_ms']);
  assert.ok(queued.sent_at_ms >= sending - 1 && queued.sent_at_ms <= before + 1, JSON.stringify(queued));
  // Handed to the socket after the seal began and before the desktop had it.
  assert.ok(queued.handed_at_ms >= queued.sent_at_ms && queued.handed_at_ms <= before + 1, JSON.stringify(queued));
  ends.desktopLink.send('message.delta', { task_id: 'T1', stream_id: 'm1', delta: 'y'.repeat(3000) }, 's1');
  ends.desktopLink.send('task.completed', { task_id: 'T1' }, 's1');
  await eventually(() => lines.filter((l) => l.event).length === 2, 'both events printed');
  const after = Date.now();
  child.stdin.end();
  assert.equal(await exited, 0);
  const [delta, done] = lines.filter((l) => l.event);
  for (const line of [delta, done]) {
    assert.ok(line.received_at_ms >= before - 1 && line.received_at_ms <= after + 1, JSON.stringify(line));
    // Opened after its frame arrived, before the line was read here.
    assert.ok(line.opened_at_ms >= line.received_at_ms && line.opened_at_ms <= after + 1, JSON.stringify(line));
  }
  assert.ok(delta.received_at_ms <= done.received_at_ms);
  // The frame carries the sealed event: larger than its text, and the small event's frame smaller.
  assert.ok(delta.frame_bytes > 4000 && done.frame_bytes < delta.frame_bytes, `${delta.frame_bytes} ${done.frame_bytes}`);
  await ends.desktopLink.close();
});

test('the command line with --stamp-frames: each event line names its frame and the phone frame the desktop had counted', async (t) => {
  const ends = await route();
  await ends.phoneLink.close();
  const atDesktop = collect(ends.desktopLink);
  const { child, lines, exited } = connectCli(t, { origin: relay.origin, routeId: ends.routeId, token: ends.tokens.mobile, phone: ends.phone, desktop: ends.desktop }, '--stamp-frames');
  await eventually(() => lines.some((l) => l.connected), 'connected');
  const create = (id) => child.stdin.write(`${JSON.stringify({ send: { type: 'task.create', payload: { task_id: id, content: 'x' }, session_id: 's1' } })}\n`);
  create('T1');
  await eventually(() => atDesktop.length === 1, 'the first phone event at the desktop');
  ends.desktopLink.send('message.delta', { task_id: 'T1', stream_id: 'm1', delta: 'a' }, 's1');
  await eventually(() => lines.filter((l) => l.event).length === 1, 'the first desktop event printed');
  create('T2');
  create('T3');
  await eventually(() => atDesktop.length === 3, 'the later phone events at the desktop');
  ends.desktopLink.send('task.completed', { task_id: 'T1' }, 's1');
  await eventually(() => lines.filter((l) => l.event).length === 2, 'the second desktop event printed');
  child.stdin.end();
  assert.equal(await exited, 0);
  const events = lines.filter((l) => l.event);
  assert.deepEqual(events.map((l) => [l.event.type, l.frame]), [
    ['message.delta', { sequence: 1, ack: 1 }],
    ['task.completed', { sequence: 2, ack: 3 }],
  ]);
  assert.equal(events[0].received_at_ms, undefined, 'no receipt stamp unless asked');
  await ends.desktopLink.close();
});
