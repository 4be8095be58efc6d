// The "bad network" switches of the connect socket: latency, bandwidth, stall and blackhole.
// Waits are real time on loopback, so every time check is a lower bound: a loaded machine makes a
// test slower, never faster.
import assert from 'node:assert/strict';
import { randomBytes } from 'node:crypto';
import { after, before, beforeEach, test } from 'node:test';
import { setTimeout as sleep } from 'node:timers/promises';
import { b64, control, http, startRelay } from './helpers.mjs';
import { accepted, bothOnline, ciphertextText, linkRoute, links, openDevice, sequences } from './link-helpers.mjs';

let relay;
let clock;
before(async () => ({ relay, clock } = await startRelay({ timestampWindowMs: 30_000 })));
after(() => relay.close());
beforeEach(() => control(relay, 'POST', 'reset'));

// Long enough to tell a held message from one that went straight through, short enough to keep
// each test brief.
const HOLD_MS = 150;

const faults = (set) => control(relay, 'POST', 'faults', set);
const used = async () => (await control(relay, 'GET', 'faults')).used;
const pongs = (device) => device.texts().filter((t) => t === 'tenvora.pong').length;
const textAt = (device, i) => device.messages[i].text ?? '';
// When each message of the device that `match` picks arrived.
const arrivals = (device, match) => device.arrivedAt.filter((_, i) => match(textAt(device, i)));
const ofType = (type) => (text) => text.startsWith('{') && JSON.parse(text).type === type;
const isPong = (text) => text === 'tenvora.pong';

// A ciphertext frame whose text is about `size` bytes long.
const bigFrame = (sequence, size) => JSON.stringify({
  v: 1, type: 'relay.ciphertext', message_id: b64(randomBytes(16)), sequence, ack: 0, sent_at: 0, nonce: b64(randomBytes(12)), ciphertext: 'A'.repeat(size),
});

const WAIT_MS = 5000;

async function waitFor(check, what) {
  for (const end = performance.now() + WAIT_MS; !check(); await sleep(5)) {
    if (performance.now() > end) throw new Error(`timed out waiting for ${what}`);
  }
}

// A device's close code, or a failure when it does not close in time.
function closedCode(device, what) {
  let timer;
  const late = new Promise((_, reject) => {
    timer = setTimeout(() => reject(new Error(`${what}: the connection did not close`)), WAIT_MS);
  });
  return Promise.race([device.closed, late]).finally(() => clearTimeout(timer));
}

function assertNotBefore(times, earliest, what) {
  assert.ok(times.length > 0, `${what}: something arrived`);
  for (const at of times) assert.ok(at >= earliest, `${what}: arrived ${(earliest - at).toFixed(1)} ms too early`);
}

test('latency holds every message of the role both ways, in order, also when it drops in flight', async () => {
  const route = await linkRoute(relay);
  const { desktop, mobile } = await bothOnline(relay, clock, route);
  await faults({ 'link.latency': { role: 'desktop', ms: HOLD_MS } });
  const sent = performance.now();
  desktop.send('tenvora.ping');
  for (const n of [1, 2, 3]) {
    desktop.send(ciphertextText(n));
    mobile.send(ciphertextText(n));
  }
  await desktop.until((d) => pongs(d) === 1 && accepted(d).length === 3 && sequences(d).length === 3, 'the pong, acceptances and the phone\'s frames');
  await mobile.until((d) => accepted(d).length === 3 && sequences(d).length === 3, 'the desktop\'s frames');
  assert.deepEqual([sequences(mobile), sequences(desktop), accepted(desktop)], [[1, 2, 3], [1, 2, 3], [1, 2, 3]]);
  assertNotBefore(arrivals(mobile, ofType('relay.ciphertext')), sent + HOLD_MS, 'from the desktop');
  assertNotBefore(arrivals(desktop, ofType('relay.ciphertext')), sent + HOLD_MS, 'to the desktop');
  assertNotBefore([...arrivals(desktop, isPong), ...arrivals(desktop, ofType('relay.accepted'))], sent + 2 * HOLD_MS, 'answers, held both ways');
  // Held: the ping and three frames in, three frames, three acceptances and the pong out.
  assert.equal((await used())['link.latency'], 11);

  // A frame given under a long latency is not overtaken by one given after the latency dropped.
  await faults({ 'link.latency': { role: 'desktop', ms: 3 * HOLD_MS } });
  mobile.send(ciphertextText(4));
  await mobile.until((d) => accepted(d).length === 4, 'acceptance of 4');
  await faults({ 'link.latency': { role: 'desktop', ms: 1 } });
  mobile.send(ciphertextText(5));
  await desktop.until((d) => sequences(d).length === 5, 'frames 4 and 5');
  assert.deepEqual(sequences(desktop), [1, 2, 3, 4, 5]);
  await desktop.close();
  await mobile.close();
});

// 64 KiB each way at 96 KiB/s: reading pauses after each chunk (16 KiB at most over TLS) and
// messages out are spaced by their size, so all but one chunk or message take their time.
const RATE = 96 * 1024;
const BANDWIDTH_CASES = [
  { way: 'from the device', sender: 'desktop', receiver: 'mobile' },
  { way: 'to the device', sender: 'mobile', receiver: 'desktop' },
];

test('bandwidth paces each way of the role\'s connections', async () => {
  for (const c of BANDWIDTH_CASES) {
    await control(relay, 'POST', 'reset');
    const route = await linkRoute(relay);
    const devices = await bothOnline(relay, clock, route);
    await faults({ 'link.bandwidth': { role: 'desktop', bytes_per_second: RATE } });
    const frames = [1, 2, 3, 4].map((n) => bigFrame(n, 16 * 1024));
    const bytes = frames.map((f) => Buffer.byteLength(f));
    const least = ((bytes.reduce((a, b) => a + b) - Math.max(...bytes)) / RATE) * 1000;
    const sent = performance.now();
    for (const frame of frames) devices[c.sender].send(frame);
    const receiver = devices[c.receiver];
    await receiver.until((d) => sequences(d).length === 4, `${c.way}: the four frames`);
    assert.deepEqual(sequences(receiver), [1, 2, 3, 4], c.way);
    assertNotBefore(arrivals(receiver, ofType('relay.ciphertext')).slice(-1), sent + least, c.way);
    assert.ok((await used())['link.bandwidth'] >= 3, `${c.way}: paced`);
    await devices.desktop.close();
    await devices.mobile.close();
  }
});

test('a stall stops reading the role\'s sockets, the device\'s writes pile up in TCP, the relay still writes; a new set lets it read', async () => {
  const route = await linkRoute(relay);
  const { desktop, mobile } = await bothOnline(relay, clock, route);
  await faults({ 'link.stall': { role: 'desktop' } });
  desktop.send(ciphertextText(1));
  desktop.send('tenvora.ping');
  // 12 MB: loopback's kernel buffers take a few MB from a socket nobody reads, not more.
  const blob = Buffer.alloc(200_000);
  for (let n = 0; n < 60; n += 1) desktop.ws.send(blob, { binary: true });
  mobile.send(ciphertextText(1));
  mobile.send('tenvora.ping');
  await desktop.until((d) => sequences(d).length === 1, 'the phone\'s frame, written to the stalled desktop');
  await mobile.until((d) => pongs(d) === 1 && accepted(d).length === 1, 'the phone, not stalled, answered');
  // The writes stop being taken once the kernel's buffers are full.
  let pending = -1;
  for (let n = 0; desktop.ws.bufferedAmount !== pending; n += 1) {
    assert.ok(n < 100, 'the desktop\'s writes keep being taken');
    pending = desktop.ws.bufferedAmount;
    await sleep(50);
  }
  assert.ok(pending > 6_000_000, `${pending} bytes still with the desktop`);
  assert.deepEqual([pongs(desktop), accepted(desktop)], [0, []], 'nothing the desktop sent was read');
  assert.equal((await links(relay))[0].from.desktop.next_sequence, 1, 'its frame is not taken');
  assert.equal((await used())['link.stall'], 1);

  await faults({});
  await desktop.until((d) => pongs(d) === 1 && accepted(d).length === 1, 'the ping and the frame read');
  await waitFor(() => desktop.ws.bufferedAmount === 0, 'the desktop\'s writes taken');
  await desktop.close();
  await mobile.close();
});

// What crosses a held desktop connection: with a stall the relay still writes, with a blackhole
// nothing goes either way.
const HOLD_CASES = [
  { name: 'link.stall', writes: true },
  { name: 'link.blackhole', writes: false },
];

test('a stall or a blackhole with `ms` ends by itself; then everything held goes through, in order', async () => {
  for (const c of HOLD_CASES) {
    await control(relay, 'POST', 'reset');
    const route = await linkRoute(relay);
    const { desktop, mobile } = await bothOnline(relay, clock, route);
    const before = desktop.messages.length;
    const set = performance.now();
    await faults({ [c.name]: { role: 'desktop', ms: HOLD_MS } });
    desktop.send('tenvora.ping');
    for (const n of [1, 2]) desktop.send(ciphertextText(n));
    for (const n of [1, 2, 3]) mobile.send(ciphertextText(n));
    await mobile.until((d) => accepted(d).length === 3, `${c.name}: the phone answered`);
    await desktop.until((d) => pongs(d) === 1 && accepted(d).length === 2 && sequences(d).length === 3, `${c.name}: the desktop after the hold`);
    await mobile.until((d) => sequences(d).length === 2, `${c.name}: the desktop's frames`);
    assert.deepEqual([sequences(desktop), accepted(desktop), sequences(mobile)], [[1, 2, 3], [1, 2], [1, 2]], c.name);
    assertNotBefore([...arrivals(desktop, isPong), ...arrivals(desktop, ofType('relay.accepted'))], set + HOLD_MS, `${c.name}: answers to the desktop`);
    assertNotBefore(arrivals(mobile, ofType('relay.ciphertext')), set + HOLD_MS, `${c.name}: the desktop's frames`);
    if (!c.writes) assertNotBefore(desktop.arrivedAt.slice(before), set + HOLD_MS, `${c.name}: anything to the desktop`);
    assert.equal((await used())[c.name], 1, c.name);
    await desktop.close();
    await mobile.close();
  }
});

test('a stall or a blackhole takes only the connections open when the set is made, and ends at once with a new set', async () => {
  for (const { name } of HOLD_CASES) {
    await control(relay, 'POST', 'reset');
    const route = await linkRoute(relay);
    const { desktop, mobile } = await bothOnline(relay, clock, route);
    await faults({ [name]: true });
    const fresh = await openDevice(relay, clock, await linkRoute(relay), 'desktop');
    fresh.send('tenvora.ping');
    await fresh.until((d) => pongs(d) === 1, `${name}: a connection opened later is answered`);
    desktop.send('tenvora.ping');
    mobile.send(ciphertextText(1));
    await sleep(HOLD_MS);
    assert.deepEqual([pongs(desktop), accepted(mobile), sequences(desktop)], [0, [], []], `${name}: both held`);
    assert.equal((await used())[name], 2, `${name}: the two connections open at the set`);
    await faults({});
    await desktop.until((d) => pongs(d) === 1 && sequences(d).length === 1, `${name}: the desktop once the set is replaced`);
    await mobile.until((d) => accepted(d).length === 1, `${name}: the phone once the set is replaced`);
    await Promise.all([desktop.close(), mobile.close(), fresh.close()]);
  }
});

test('a reset sends what a blackhole held before it cuts the connection', async () => {
  const route = await linkRoute(relay);
  const { desktop, mobile } = await bothOnline(relay, clock, route);
  await faults({ 'link.blackhole': { role: 'desktop' } });
  for (const n of [1, 2]) mobile.send(ciphertextText(n));
  await mobile.until((d) => accepted(d).length === 2, 'acceptances');
  await control(relay, 'POST', 'reset');
  assert.equal(await closedCode(desktop, 'the desktop'), 1006);
  assert.deepEqual(sequences(desktop), [1, 2]);
  await closedCode(mobile, 'the phone');
});

// Timers that keep the process alive; a held connection has some, a closed one none.
const timeouts = () => process.getActiveResourcesInfo().filter((r) => r === 'Timeout').length;
const desktopLetGo = async () => !(await links(relay))[0].connected.desktop;
const CLOSE_CASES = [
  {
    what: 'latency, the device closes',
    set: { 'link.latency': { role: 'desktop', ms: 60_000 } },
    hold: ({ desktop, mobile }) => {
      mobile.send(ciphertextText(1));
      desktop.send('tenvora.ping');
    },
    end: ({ desktop }) => desktop.ws.close(),
  },
  {
    what: 'bandwidth, the device closes',
    set: { 'link.bandwidth': { role: 'desktop', bytes_per_second: 1000 } },
    hold: ({ mobile }) => {
      mobile.send(bigFrame(1, 2000));
      mobile.send(bigFrame(2, 2000));
    },
    end: ({ desktop }) => desktop.ws.close(),
  },
  {
    what: 'a stall, the relay revokes the route',
    set: { 'link.stall': { role: 'desktop', ms: 60_000 } },
    hold: ({ desktop }) => desktop.send('tenvora.ping'),
    end: (_, route) => control(relay, 'POST', 'routes/revoke', { route_id: route.routeId }),
    code: 4003,
  },
  {
    // Not reading, the relay learns of the loss only when its writes fail.
    what: 'a stall, the device vanishes while the relay writes to it',
    set: { 'link.stall': { role: 'desktop', ms: 60_000 } },
    hold: ({ desktop }) => desktop.send('tenvora.ping'),
    end: async ({ desktop, mobile }) => {
      desktop.ws.terminate();
      for (let n = 1; !(await desktopLetGo()); n += 1) {
        assert.ok(n < 200, 'the relay never noticed');
        mobile.send(ciphertextText(n));
        await sleep(10);
      }
    },
  },
];

test('a connection that closes while held leaves no timer behind', async () => {
  for (const c of CLOSE_CASES) {
    await control(relay, 'POST', 'reset');
    const route = await linkRoute(relay);
    const devices = await bothOnline(relay, clock, route);
    const idle = timeouts();
    await faults(c.set);
    c.hold(devices, route);
    await waitFor(() => timeouts() > idle, `${c.what}: something held`);
    await c.end(devices, route);
    const code = await closedCode(devices.desktop, c.what);
    if (c.code) assert.equal(code, c.code, c.what);
    for (let n = 0; !(await desktopLetGo()); n += 1) {
      assert.ok(n < 500, `${c.what}: the relay still has the connection`);
      await sleep(5);
    }
    assert.ok(timeouts() <= idle, `${c.what}: ${timeouts() - idle} timers left`);
    await devices.mobile.close();
  }
});

test('the shaping switches are listed and counted; options that cannot shape are refused', async () => {
  const listed = (await control(relay, 'GET', 'faults')).available.map((s) => s.name);
  for (const name of ['link.latency', 'link.bandwidth', 'link.stall', 'link.blackhole']) assert.ok(listed.includes(name), name);
  const good = { 'link.latency': { ms: 5 }, 'link.bandwidth': { bytes_per_second: 1e6, role: 'mobile' }, 'link.stall': true, 'link.blackhole': { ms: null } };
  assert.deepEqual((await faults(good)).faults, good);
  assert.deepEqual(await used(), {}, 'no connection: none acted');
  const refused = [
    { 'link.latency': true },
    { 'link.latency': { ms: -1 } },
    { 'link.bandwidth': {} },
    { 'link.bandwidth': { bytes_per_second: 0 } },
    { 'link.stall': { ms: '10' } },
    { 'link.blackhole': { role: 'phone' } },
  ];
  for (const set of refused) {
    const reply = await http(relay.origin, 'POST', '/__control/faults', { body: set });
    assert.deepEqual([reply.status, reply.json.error.code], [400, 'invalid_request'], JSON.stringify(set));
  }
  assert.deepEqual((await control(relay, 'GET', 'faults')).faults, good, 'a refused set changes nothing');
});
