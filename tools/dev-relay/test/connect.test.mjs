import assert from 'node:assert/strict';
import { randomBytes } from 'node:crypto';
import { after, before, beforeEach, test } from 'node:test';
import { b64, control, edIdentity, http, signedHeaders, startRelay } from './helpers.mjs';
import { accepted, bothOnline, ciphertextText, errors, linkRoute, links, openDevice, sequences } from './link-helpers.mjs';

let relay;
let clock;
before(async () => ({ relay, clock } = await startRelay({ timestampWindowMs: 30_000 })));
after(() => relay.close());
beforeEach(() => control(relay, 'POST', 'reset'));

const faults = (set) => control(relay, 'POST', 'faults', set);
const pongs = (device) => device.texts().filter((t) => t === 'tenvora.pong').length;
// Everything the relay had queued for the device before now has reached it.
async function settle(device) {
  const before = pongs(device);
  device.send('tenvora.ping');
  await device.until((d) => pongs(d) > before, 'a pong');
}
const presences = (device) => device.frames().filter((f) => f.type === 'relay.presence').map((f) => `${f.role}:${f.state}`);

test('the upgrade is signed like a relay call: each refusal has its status and code, and the log keeps it', async () => {
  const route = await linkRoute(relay);
  const cases = [
    ['no nonce header', { omit: ['X-Tenvora-Nonce'] }, [401, 'missing_auth']],
    ['a signature by another key', { identity: edIdentity() }, [401, 'invalid_signature']],
    ['a signature over another path', { path: '/v1/routes/status' }, [401, 'invalid_signature']],
    ['a timestamp out of the window', { timestamp: clock.now - 30_001 }, [401, 'stale_timestamp']],
    ['a capability never issued', { token: b64(randomBytes(32)) }, [401, 'unknown_capability']],
  ];
  for (const [what, overrides, expected] of cases) {
    const reply = await openDevice(relay, clock, route, 'desktop', overrides);
    assert.deepEqual([reply.status, reply.code], expected, what);
  }
  const device = await openDevice(relay, clock, route, 'desktop');
  assert.ok(device.ws, 'a well signed upgrade opens');
  const log = (await control(relay, 'GET', 'requests')).requests.filter((r) => r.path === '/v1/connect');
  assert.deepEqual(log.map((r) => r.status), [401, 401, 401, 401, 401, 101]);
  assert.equal(log.at(-1).auth.role, 'desktop');
  assert.equal(log.at(-1).headers['cache-control'], 'no-store');
  await device.close();
});

test('a nonce is taken once: the same signed upgrade a second time is refused', async () => {
  const route = await linkRoute(relay);
  const nonce = b64(randomBytes(16));
  const first = await openDevice(relay, clock, route, 'mobile', { nonce });
  assert.ok(first.ws);
  const again = await openDevice(relay, clock, route, 'mobile', { nonce });
  assert.deepEqual([again.status, again.code], [401, 'nonce_replayed']);
  await first.close();
});

test('presence of the other side at connect and on each change; a newer connection replaces the older', async () => {
  const route = await linkRoute(relay);
  const desktop = await openDevice(relay, clock, route, 'desktop');
  await desktop.until((d) => presences(d).length === 1, 'the first presence');
  assert.deepEqual(presences(desktop), ['mobile:offline']);

  const phone = await openDevice(relay, clock, route, 'mobile');
  await phone.until((d) => presences(d).length === 1, 'the phone\'s presence');
  assert.deepEqual(presences(phone), ['desktop:online']);
  await desktop.until((d) => presences(d).length === 2, 'the phone online');

  const newer = await openDevice(relay, clock, route, 'mobile');
  assert.equal(await phone.closed, 1000, 'the older phone connection is closed');
  await settle(newer);
  await phone.closed;
  await newer.close();
  await desktop.until((d) => presences(d).length === 3, 'the phone offline');
  // The replaced connection going away is no change: the newer one was online meanwhile.
  assert.deepEqual(presences(desktop), ['mobile:offline', 'mobile:online', 'mobile:offline']);
  await desktop.close();
});

test('heartbeat texts: "tenvora.ping" gets "tenvora.pong"; a binary message changes nothing', async () => {
  const route = await linkRoute(relay);
  const desktop = await openDevice(relay, clock, route, 'desktop');
  desktop.ws.send(Buffer.from([1, 2, 3]), { binary: true });
  await settle(desktop);
  await settle(desktop);
  assert.equal(pongs(desktop), 2);
  assert.deepEqual(errors(desktop), []);
  await desktop.close();
});

test('sequences per direction: one acceptance per frame taken, a replay or a gap refused', async () => {
  const route = await linkRoute(relay);
  const { desktop, mobile } = await bothOnline(relay, clock, route);
  const first = ciphertextText(1);
  desktop.send(first);
  await desktop.until((d) => accepted(d).length === 1, 'acceptance of 1');
  desktop.send(first);
  desktop.send(ciphertextText(3));
  await desktop.until((d) => errors(d).length === 2, 'two refusals');
  assert.deepEqual(errors(desktop), ['sequence_replay', 'sequence_gap']);
  desktop.send(ciphertextText(2));
  await desktop.until((d) => accepted(d).length === 2, 'acceptance of 2');
  assert.deepEqual(accepted(desktop), [1, 2]);
  // The phone's own direction counts from 1 on its own.
  mobile.send(ciphertextText(1, 2));
  await mobile.until((d) => accepted(d).length === 1, 'the phone\'s acceptance');
  await mobile.until((d) => sequences(d).length === 2, 'the desktop\'s frames');
  assert.equal(mobile.texts().find((t) => t.includes('"sequence":1,')), first, 'a frame is forwarded as it was sent');
  const [state] = await links(relay);
  assert.equal(state.from.desktop.next_sequence, 3);
  assert.deepEqual(state.from.desktop.replays.map((r) => [r.sequence, r.same_text]), [[1, true]]);
  assert.deepEqual(state.from.desktop.frames.map((f) => f.acknowledged), [true, true], 'the phone\'s ack of 2 covers both');
  assert.deepEqual(state.from.mobile.frames.map((f) => [f.sequence, f.accepted, f.acknowledged]), [[1, 1, false]]);
  await desktop.close();
  await mobile.close();
});

test('frames wait for their receiver, come again on each connection until acknowledged, in order', async () => {
  const route = await linkRoute(relay);
  const desktop = await openDevice(relay, clock, route, 'desktop');
  for (const n of [1, 2, 3]) desktop.send(ciphertextText(n));
  await desktop.until((d) => accepted(d).length === 3, 'three acceptances');

  let phone = await openDevice(relay, clock, route, 'mobile');
  await phone.until((d) => sequences(d).length === 3, 'the three frames');
  assert.deepEqual(sequences(phone), [1, 2, 3]);
  await phone.close();

  phone = await openDevice(relay, clock, route, 'mobile');
  await phone.until((d) => sequences(d).length === 3, 'the three frames again');
  phone.send('{"v":1,"type":"relay.ack","ack":2}');
  await settle(phone);
  await phone.close();

  phone = await openDevice(relay, clock, route, 'mobile');
  await settle(phone);
  assert.deepEqual(sequences(phone), [3]);
  const [state] = await links(relay);
  assert.deepEqual(state.from.desktop.frames.map((f) => [f.sequence, f.deliveries, f.acknowledged]), [[1, 2, true], [2, 2, true], [3, 3, false]]);
  await phone.close();
  await desktop.close();
});

test('what a device may not send is answered with "invalid_frame"', async () => {
  const route = await linkRoute(relay);
  const desktop = await openDevice(relay, clock, route, 'desktop');
  const texts = ['not json', '[]', '{"v":2,"type":"relay.ack","ack":1}', '{"v":1,"type":"relay.accepted","sequence":1}', '{"v":1,"type":"relay.ack","ack":-1}', '{"v":1,"type":"relay.ack","ack":1,"x":1}'];
  for (const text of texts) desktop.send(text);
  await desktop.until((d) => errors(d).length === texts.length, 'one refusal each');
  assert.deepEqual(new Set(errors(desktop)), new Set(['invalid_frame']));
  await desktop.close();
});

test('revocation closes both connections with 4003 and refuses later upgrades', async () => {
  const route = await linkRoute(relay);
  const { desktop, mobile } = await bothOnline(relay, clock, route);
  const body = JSON.stringify({ route_id: route.routeId, target_key_id: route.mobile.identity.keyId, target_role: 'mobile' });
  const headers = signedHeaders({ identity: route.desktop.identity, token: route.desktop.token, routeId: route.routeId, role: 'desktop', method: 'POST', path: '/v1/devices/revoke', body, timestamp: clock.now });
  const revoked = await http(relay.origin, 'POST', '/v1/devices/revoke', { body, headers });
  assert.equal(revoked.status, 200);
  assert.deepEqual([await desktop.closed, await mobile.closed], [4003, 4003]);
  const again = await openDevice(relay, clock, route, 'desktop');
  assert.deepEqual([again.status, again.code], [403, 'capability_revoked']);
});

test('an expired history: live connections get "route_history_expired", status and upgrade answer 410', async () => {
  const route = await linkRoute(relay);
  const desktop = await openDevice(relay, clock, route, 'desktop');
  desktop.send(ciphertextText(1));
  await desktop.until((d) => accepted(d).length === 1, 'acceptance');
  assert.equal((await control(relay, 'POST', 'routes/expire', { route_id: route.routeId })).status, 'expired');
  await desktop.until((d) => errors(d).includes('route_history_expired'), 'the expiry');
  const status = await http(relay.origin, 'GET', '/v1/routes/status', {
    headers: signedHeaders({ identity: route.desktop.identity, token: route.desktop.token, routeId: route.routeId, role: 'desktop', method: 'GET', path: '/v1/routes/status', timestamp: clock.now }),
  });
  assert.deepEqual([status.status, status.json.error.code], [410, 'route_history_expired']);
  const again = await openDevice(relay, clock, route, 'mobile');
  assert.deepEqual([again.status, again.code], [410, 'route_history_expired']);
  await desktop.close();
});

// Each switch on frames the desktop sends (1 and 2) while the phone is online: what the desktop
// hears back, what the phone receives, and the relay's own count of the direction.
const FRAME_CASES = [
  { name: 'link.deliver_twice', phone: [1, 1, 2], desktop: [1, 2] },
  { name: 'link.accept_twice', phone: [1, 2], desktop: [1, 1, 2] },
  { name: 'link.reorder', phone: [2, 1], desktop: [1, 2] },
  { name: 'link.skip', phone: [2], desktop: [1, 2], reconnected: [1, 2] },
  { name: 'link.withhold_accept', phone: [1, 2], desktop: [2] },
  { name: 'link.wrong_accept', phone: [1, 2], desktop: [2, 2] },
  { name: 'link.deliver_twice', value: { times: 2, after: 1 }, frames: 4, phone: [1, 2, 2, 3, 3, 4], desktop: [1, 2, 3, 4], used: 2 },
  { name: 'link.deliver_twice', value: { role: 'mobile' }, phone: [1, 2], desktop: [1, 2], used: 0 },
];

test('frame switches, one table', async () => {
  for (const c of FRAME_CASES) {
    const what = `${c.name} ${JSON.stringify(c.value ?? true)}`;
    await control(relay, 'POST', 'reset');
    const route = await linkRoute(relay);
    const { desktop, mobile } = await bothOnline(relay, clock, route);
    await faults({ [c.name]: c.value ?? true });
    const count = c.frames ?? 2;
    for (let n = 1; n <= count; n += 1) desktop.send(ciphertextText(n));
    await desktop.until((d) => accepted(d).length >= c.desktop.length, `${what}: acceptances`);
    await settle(desktop);
    await settle(mobile);
    assert.deepEqual(accepted(desktop), c.desktop, `${what}: acceptances`);
    assert.deepEqual(sequences(mobile), c.phone, `${what}: deliveries`);
    const [state] = await links(relay);
    assert.equal(state.from.desktop.next_sequence, count + 1, `${what}: every frame taken`);
    const { used } = await control(relay, 'GET', 'faults');
    assert.equal(used[c.name] ?? 0, c.used ?? 1, `${what}: times the switch acted`);
    if (c.reconnected) {
      await mobile.close();
      const again = await openDevice(relay, clock, route, 'mobile');
      await settle(again);
      assert.deepEqual(sequences(again), c.reconnected, `${what}: after a reconnect`);
      await again.close();
    } else {
      await mobile.close();
    }
    await desktop.close();
  }
});

test('dropped connections: before the frame is taken it is lost, after it the acceptance is', async () => {
  for (const [name, takenBeforeDrop] of [['link.drop_before_accept', false], ['link.drop_after_take', true]]) {
    await control(relay, 'POST', 'reset');
    const route = await linkRoute(relay);
    const { desktop, mobile } = await bothOnline(relay, clock, route);
    await faults({ [name]: { role: 'desktop' } });
    const text = ciphertextText(1);
    desktop.send(text);
    assert.equal(await desktop.closed, 1006, `${name}: cut without a close`);
    assert.deepEqual(accepted(desktop), [], `${name}: no acceptance`);
    await settle(mobile);
    assert.deepEqual(sequences(mobile), takenBeforeDrop ? [1] : [], `${name}: delivery`);

    const again = await openDevice(relay, clock, route, 'desktop');
    again.send(text);
    await again.until((d) => accepted(d).length + errors(d).length === 1, `${name}: the resent frame answered`);
    assert.deepEqual(takenBeforeDrop ? errors(again) : accepted(again), takenBeforeDrop ? ['sequence_replay'] : [1], name);
    await settle(mobile);
    assert.deepEqual(sequences(mobile), [1], `${name}: the phone has the frame once`);
    await again.close();
    await mobile.close();
  }
});

test('connection switches: a relay error, a close with or without a code, a cut, a stray text, a binary message', async () => {
  const cases = [
    [{ 'link.relay_error': { code: 'capability_revoked' } }, (d) => assert.deepEqual(errors(d), ['capability_revoked'])],
    [{ 'link.close': { code: 4003 } }, async (d) => assert.equal(await d.closed, 4003)],
    [{ 'link.close': { code: 1011 } }, async (d) => assert.equal(await d.closed, 1011)],
    [{ 'link.close': { code: null } }, async (d) => assert.equal(await d.closed, 1005)],
    [{ 'link.drop': true }, async (d) => assert.equal(await d.closed, 1006)],
    [{ 'link.not_a_frame': true }, (d) => assert.ok(d.texts().includes('not a frame'))],
    [{ 'link.binary': true }, (d) => assert.deepEqual(d.messages.filter((m) => m.binary), [{ binary: 4 }])],
    [{ 'link.relay_error': { code: 'sequence_replay', on: 'ping' } }, (d) => assert.deepEqual(errors(d), ['sequence_replay'])],
    [{ 'link.close': { code: 1000, on: 'frame' } }, async (d) => assert.equal(await d.closed, 1000)],
  ];
  for (const [set, check] of cases) {
    await control(relay, 'POST', 'reset');
    const route = await linkRoute(relay);
    await faults(set);
    const device = await openDevice(relay, clock, route, 'desktop');
    const on = Object.values(set)[0].on;
    if (on === 'ping') device.send('tenvora.ping');
    if (on === 'frame') device.send(ciphertextText(1));
    await device.until((d) => d.messages.length >= 2 || d.ws.readyState !== 1, JSON.stringify(set));
    await check(device);
    await device.close();
  }
});

test('heartbeat switches: no pong, then a pong with a trailing blank', async () => {
  const route = await linkRoute(relay);
  const desktop = await openDevice(relay, clock, route, 'desktop');
  // A ping left unanswered is not an occasion for the second switch.
  await faults({ 'link.no_pong': { times: 2 }, 'link.pong_trailing_blank': true });
  for (let n = 0; n < 4; n += 1) desktop.send('tenvora.ping');
  await desktop.until((d) => d.texts().filter((t) => t.startsWith('tenvora.pong')).length === 2, 'two answers');
  assert.deepEqual(desktop.texts().filter((t) => t.startsWith('tenvora.pong')), ['tenvora.pong ', 'tenvora.pong']);
  await desktop.close();
});

test('an upgrade refused once by switch, with the status and code it names', async () => {
  const route = await linkRoute(relay);
  await faults({ 'link.refuse_upgrade': { role: 'mobile', status: 500, code: 'relay_busy' } });
  assert.ok((await openDevice(relay, clock, route, 'desktop')).ws, 'the other side is let in');
  const refused = await openDevice(relay, clock, route, 'mobile');
  assert.deepEqual([refused.status, refused.code], [500, 'relay_busy']);
  assert.ok((await openDevice(relay, clock, route, 'mobile')).ws, 'once only');
});

test('held deliveries go out in order when the switch is turned off; a delay keeps the order', async () => {
  const route = await linkRoute(relay);
  const { desktop, mobile } = await bothOnline(relay, clock, route);
  await faults({ 'link.hold_delivery': { role: 'desktop' } });
  for (const n of [1, 2, 3]) desktop.send(ciphertextText(n));
  await desktop.until((d) => accepted(d).length === 3, 'acceptances');
  await settle(mobile);
  assert.deepEqual(sequences(mobile), []);
  await faults({ 'link.delay': { role: 'mobile', ms: 30 } });
  const started = Date.now();
  await mobile.until((d) => sequences(d).length === 3, 'the held frames');
  assert.deepEqual(sequences(mobile), [1, 2, 3]);
  assert.ok(Date.now() - started >= 25, 'each message waited');
  await desktop.close();
  await mobile.close();
});

test('the link switches are listed with the others; a reset closes every connection', async () => {
  const listed = (await control(relay, 'GET', 'faults')).available.map((s) => s.name);
  for (const name of ['link.drop_before_accept', 'link.close', 'link.no_pong', 'link.delay', 'link.refuse_upgrade']) assert.ok(listed.includes(name), name);
  const route = await linkRoute(relay);
  const desktop = await openDevice(relay, clock, route, 'desktop');
  await control(relay, 'POST', 'reset');
  assert.equal(await desktop.closed, 1006);
  assert.deepEqual(await links(relay), []);
});
