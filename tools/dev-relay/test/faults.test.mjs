import assert from 'node:assert/strict';
import { after, before, beforeEach, test } from 'node:test';
import {
  b64, cancelBody, claimedPairing, confirmBody, control, edIdentity, http, keyIdOf, pairedRoute, refreshBody, signedHeaders, startPairing, startRelay,
} from './helpers.mjs';

const TTL = 60_000;
let relay;
let clock;
before(async () => ({ relay, clock } = await startRelay({ pairingTtlMs: TTL })));
after(() => relay.close());
beforeEach(() => control(relay, 'POST', 'reset'));

// How long a call waits for its reply; short only while a switch keeps the relay silent.
let timeoutMs;
const post = (path, body) => http(relay.origin, 'POST', path, { body, timeoutMs });
const signed = (route, method, path, body = '') => http(relay.origin, method, path, {
  body: body || undefined,
  timeoutMs,
  headers: signedHeaders({ identity: route.desktop, token: route.desktopToken, routeId: route.routeId, role: 'desktop', method, path, body, timestamp: clock.now }),
});

// Per call: what brings the relay to a state where the call succeeds, and the call itself.
const SCENARIOS = {
  start: async () => ({ desktop: edIdentity(), run: (c) => post('/v1/pairings', { desktop_public_key: c.desktop.publicText }) }),
  refresh: async () => ({ ...(await claimedPairing(relay)), run: (c) => post('/v1/pairings/desktop-confirm', refreshBody(c.pairing)) }),
  confirm: async () => ({ ...(await claimedPairing(relay)), run: (c) => post('/v1/pairings/desktop-confirm', confirmBody(c.pairing, c.phone.publicText)) }),
  cancel: async () => ({ pairing: await startPairing(relay, edIdentity()), run: (c) => post('/v1/pairings/cancel', cancelBody(c.pairing)) }),
  revoke: async () => ({
    ...(await pairedRoute(relay)),
    run: (c) => signed(c, 'POST', '/v1/devices/revoke', JSON.stringify({ route_id: c.routeId, target_key_id: c.phone.keyId, target_role: 'mobile' })),
  }),
  status: async () => ({ ...(await pairedRoute(relay)), run: (c) => signed(c, 'GET', '/v1/routes/status') }),
};
const SUCCESS_KEYS = {
  start: ['protocol_version', 'route_id', 'pairing_id', 'pairing_token', 'desktop_confirm_token', 'expires_at'],
  refresh: ['status', 'mobile_public_key', 'mobile_key_id', 'expires_at'],
  confirm: ['status', 'mobile_key_id', 'capability'],
  cancel: ['status'],
  revoke: ['status', 'role', 'key_id'],
  status: ['protocol_version', 'status'],
};
const limitOf = (call) => (call === 'status' ? 4096 : 16384);

const canonical = (text, n) => typeof text === 'string' && Buffer.from(text, 'base64url').length === n && b64(Buffer.from(text, 'base64url')) === text;
const bytesOf = (text) => Buffer.from(text, 'base64url').length;
const errorReply = (status, code) => (r) => assert.deepEqual([r.status, r.json?.error?.code], [status, code]);
const textReply = (status, text) => (r) => assert.deepEqual([r.status, r.text], [status, text]);
const member = (check) => (r, c) => {
  assert.equal(r.status >= 200 && r.status < 300, true);
  check(r.json, c, r);
};

// Suffix shared by every call -> check of the reply.
const GENERIC = {
  unreachable: (r) => assert.ok(r.error, 'no reply'),
  silent: (r) => assert.equal(r.timedOut, true),
  http_error: errorReply(500, 'relay_fault'),
  declared_too_large: (r, c) => assert.deepEqual([r.headers['content-length'], r.aborted], [String(limitOf(c.call) + 1), true]),
  body_cut: (r) => assert.deepEqual([r.headers['content-length'], r.aborted, r.text], ['64', true, '{"status":']),
  too_large: (r, c) => {
    assert.equal(r.headers['content-length'], undefined);
    assert.equal(Buffer.byteLength(r.text), limitOf(c.call) + 1);
    assert.deepEqual(Object.keys(r.json), SUCCESS_KEYS[c.call]);
  },
  not_json: textReply(200, 'not json'),
  empty_body: textReply(200, ''),
  not_object: textReply(200, '[]'),
  extra_field: member((j, c) => assert.deepEqual(Object.keys(j), [...SUCCESS_KEYS[c.call], 'unexpected'])),
  missing_field: member((j, c) => assert.deepEqual(Object.keys(j), SUCCESS_KEYS[c.call].slice(0, -1))),
};

const SPECIFIC = {
  'start.protocol_version_2': member((j) => assert.equal(j.protocol_version, 2)),
  'start.protocol_version_decimal': member((j, c, r) => assert.match(r.text, /^\{"protocol_version":1\.0,"route_id"/)),
  'start.protocol_version_text': member((j) => assert.equal(j.protocol_version, '1')),
  'start.bad_route_id': member((j) => assert.ok(j.route_id.endsWith('=') && bytesOf(j.route_id) === 32 && !canonical(j.route_id, 32))),
  'start.bad_pairing_id': member((j) => assert.equal(bytesOf(j.pairing_id), 17)),
  'start.bad_pairing_token': member((j) => assert.equal(bytesOf(j.pairing_token), 31)),
  'start.bad_desktop_confirm_token': member((j) => assert.ok(j.desktop_confirm_token.length === 43 && !canonical(j.desktop_confirm_token, 32))),
  'start.expiry_not_integer': member((j) => assert.equal(j.expires_at, String(clock.now + TTL))),
  'start.expiry_now': member((j) => assert.equal(j.expires_at, clock.now)),
  'start.expiry_too_far': member((j) => assert.equal(j.expires_at, clock.now + 690_000)),
  'refresh.claim_required': errorReply(409, 'claim_required'),
  'refresh.conflict_other_code': errorReply(409, 'pairing_locked'),
  'refresh.conflict_without_code': (r) => assert.deepEqual([r.status, r.json], [409, {}]),
  'refresh.wrong_status': member((j) => assert.equal(j.status, 'paired')),
  'refresh.expiry_changed': member((j, c) => assert.equal(j.expires_at, c.pairing.expires_at + 1000)),
  'refresh.bad_mobile_public_key': member((j) => assert.equal(bytesOf(j.mobile_public_key), 31)),
  'refresh.bad_mobile_key_id': member((j) => assert.ok(j.mobile_key_id.endsWith('==') && !canonical(j.mobile_key_id, 16))),
  'refresh.fingerprint_mismatch': member((j) => assert.ok(canonical(j.mobile_key_id, 16) && j.mobile_key_id !== keyIdOf(j.mobile_public_key))),
  'refresh.mobile_key_not_a_point': member((j) => assert.deepEqual([j.mobile_public_key, j.mobile_key_id], ['AgAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA', keyIdOf('AgAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA')])),
  'confirm.wrong_status': member((j) => assert.equal(j.status, 'confirmation_required')),
  'confirm.mobile_key_id_mismatch': member((j, c) => assert.ok(canonical(j.mobile_key_id, 16) && j.mobile_key_id !== c.phone.keyId)),
  'confirm.capability_not_object': member((j) => assert.equal(typeof j.capability, 'string')),
  'confirm.capability_extra_field': member((j) => assert.deepEqual(Object.keys(j.capability), ['token', 'role', 'public_key', 'key_id', 'unexpected'])),
  'confirm.capability_missing_field': member((j) => assert.deepEqual(Object.keys(j.capability), ['token', 'role', 'public_key'])),
  'confirm.capability_role': member((j) => assert.equal(j.capability.role, 'mobile')),
  'confirm.capability_public_key': member((j, c) => assert.ok(canonical(j.capability.public_key, 32) && j.capability.public_key !== c.desktop.publicText)),
  'confirm.bad_capability_token': member((j) => assert.equal(bytesOf(j.capability.token), 16)),
  'confirm.bad_capability_key_id': member((j) => assert.ok(!canonical(j.capability.key_id, 16))),
  'confirm.capability_key_mismatch': member((j, c) => assert.ok(canonical(j.capability.key_id, 16) && j.capability.key_id !== c.desktop.keyId)),
  'cancel.not_found': errorReply(404, 'pairing_not_found'),
  'cancel.gone': errorReply(410, 'pairing_expired'),
  'revoke.not_found': textReply(404, 'route gone'),
  'revoke.forbidden': errorReply(403, 'capability_revoked'),
  'revoke.wrong_status': member((j) => assert.equal(j.status, 'active')),
  'revoke.role_desktop': member((j) => assert.equal(j.role, 'desktop')),
  'revoke.other_key_id': member((j, c) => assert.ok(canonical(j.key_id, 16) && j.key_id !== c.phone.keyId)),
  'status.unauthorized': errorReply(401, 'unknown_capability'),
  'status.capability_revoked': errorReply(403, 'capability_revoked'),
  'status.history_expired': errorReply(410, 'route_history_expired'),
  'status.not_found': textReply(404, 'no route'),
  'status.protocol_version_2': member((j) => assert.equal(j.protocol_version, 2)),
  'status.wrong_status': member((j) => assert.equal(j.status, 'paused')),
};

function expectationOf(name) {
  const [call, suffix] = name.split('.');
  return { call, check: SPECIFIC[name] ?? GENERIC[suffix] };
}

test('every switch shapes its call\'s reply as documented and leaves the relay unchanged', async (t) => {
  const { available } = await control(relay, 'GET', 'faults');
  assert.ok(available.length > 60);
  // A held switch shapes nothing; its own tests follow. The connect socket's switches and the
  // artifact calls have their own.
  for (const { name } of available.filter((s) => !s.name.endsWith('.held') && Object.hasOwn(SCENARIOS, s.name.split('.')[0]))) {
    await t.test(name, async () => {
      await control(relay, 'POST', 'reset');
      clock.now = 1_800_000_000_000;
      const { call, check } = expectationOf(name);
      assert.ok(check, `no expectation for ${name}`);
      const scenario = { call, ...(await SCENARIOS[call]()) };
      const before = await control(relay, 'GET', 'state');
      await control(relay, 'POST', 'faults', { [name]: true });
      timeoutMs = name.endsWith('.silent') ? 200 : undefined;
      const reply = await scenario.run(scenario);
      timeoutMs = undefined;
      check(reply, scenario);
      const { requests } = await control(relay, 'GET', 'requests');
      assert.equal(requests.at(-1).fault, name);
      assert.deepEqual(await control(relay, 'GET', 'state'), before, 'the relay changed nothing');
    });
  }
});

test('with the switch off again the same call goes through', async () => {
  const scenario = { call: 'confirm', ...(await SCENARIOS.confirm()) };
  await control(relay, 'POST', 'faults', { 'confirm.capability_role': true });
  assert.equal((await scenario.run(scenario)).json.capability.role, 'mobile');
  await control(relay, 'POST', 'faults', {});
  const confirmed = await scenario.run(scenario);
  assert.deepEqual([confirmed.status, confirmed.json.capability.role], [200, 'desktop']);
});

test('success switches leave a failing call\'s reply alone', async () => {
  const pairing = await startPairing(relay, edIdentity());
  await control(relay, 'POST', 'faults', { 'refresh.fingerprint_mismatch': true, 'refresh.extra_field': true });
  const reply = await post('/v1/pairings/desktop-confirm', refreshBody(pairing));
  assert.deepEqual([reply.status, reply.json.error.code], [409, 'claim_required']);
  assert.equal((await control(relay, 'GET', 'requests')).requests.at(-1).fault, null);
});

test('http_error takes a status, a code or a verbatim body; the first switch of the table acts', async (t) => {
  const cases = [
    [{ status: 503, code: 'busy_now' }, (r) => assert.deepEqual([r.status, r.json], [503, { error: { code: 'busy_now', message: 'injected fault' } }])],
    [{ code: 'Upper_Case' }, (r) => assert.deepEqual([r.status, r.json.error.code], [500, 'Upper_Case'])],
    [{ code: '' }, (r) => assert.equal(r.json.error.code, '')],
    [{ status: 409, code: null }, (r) => assert.deepEqual([r.status, r.json], [409, {}])],
    [{ body: '' }, (r) => assert.deepEqual([r.status, r.text], [500, ''])],
  ];
  for (const [value, check] of cases) {
    await t.test(JSON.stringify(value), async () => {
      await control(relay, 'POST', 'faults', { 'start.http_error': value, 'start.protocol_version_2': true });
      check(await post('/v1/pairings', { desktop_public_key: edIdentity().publicText }));
    });
  }
});

test('the fault set is replaced on each post and refuses unknown names', async () => {
  await control(relay, 'POST', 'faults', { 'start.not_json': true });
  assert.deepEqual((await control(relay, 'POST', 'faults', { 'status.not_found': true, 'cancel.gone': false })).faults, { 'status.not_found': true });
  assert.deepEqual((await control(relay, 'GET', 'faults')).faults, { 'status.not_found': true });
  const unknown = await http(relay.origin, 'POST', '/__control/faults', { body: { 'start.nothing': true } });
  assert.deepEqual([unknown.status, unknown.json.error.code], [400, 'unknown_fault']);
  await control(relay, 'POST', 'reset');
  assert.deepEqual((await control(relay, 'GET', 'faults')).faults, {});
});

// Sends a call and notes when its reply arrives.
function inFlight(promise) {
  const flight = { arrived: false };
  flight.reply = promise.then((r) => {
    flight.arrived = true;
    return r;
  });
  return flight;
}

test('a held reply goes out on release, as the call would have had it, with the relay already changed', async (t) => {
  const { available } = await control(relay, 'GET', 'faults');
  const held = available.filter((s) => s.name.endsWith('.held')).map((s) => s.name.split('.')[0]);
  assert.deepEqual(held, Object.keys(SCENARIOS));
  for (const call of held) {
    await t.test(call, async () => {
      await control(relay, 'POST', 'reset');
      clock.now = 1_800_000_000_000;
      const scenario = { call, ...(await SCENARIOS[call]()) };
      const before = await control(relay, 'GET', 'state');
      await control(relay, 'POST', 'faults', { [`${call}.held`]: true });
      const flight = inFlight(scenario.run(scenario));
      assert.deepEqual(await control(relay, 'POST', 'await-held', { call }), { held: [call] });
      const waiting = (await control(relay, 'GET', 'requests')).requests.at(-1);
      assert.deepEqual([waiting.status, waiting.fault, flight.arrived], [0, null, false]);
      if (call !== 'status' && call !== 'refresh') assert.notDeepEqual(await control(relay, 'GET', 'state'), before, 'the call took effect');
      assert.deepEqual(await control(relay, 'POST', 'release', { call }), { released: 1 });
      const reply = await flight.reply;
      assert.equal(reply.status >= 200 && reply.status < 300, true, `${call}: ${reply.status} ${reply.text}`);
      assert.deepEqual(Object.keys(reply.json), SUCCESS_KEYS[call]);
      assert.equal((await control(relay, 'GET', 'requests')).requests.at(-1).status, reply.status);
      assert.deepEqual(await control(relay, 'GET', 'held'), { held: [] });
    });
  }
});

test('held replies keep their shaping switch and go out by call, all at once, or on reset', async () => {
  const pairing = await startPairing(relay, edIdentity());
  await control(relay, 'POST', 'faults', { 'cancel.held': true, 'cancel.gone': true, 'refresh.held': true });
  const refresh = inFlight(post('/v1/pairings/desktop-confirm', refreshBody(pairing)));
  await control(relay, 'POST', 'await-held', { call: 'refresh' });
  const cancel = inFlight(post('/v1/pairings/cancel', cancelBody(pairing)));
  await control(relay, 'POST', 'await-held', { call: 'cancel' });
  assert.deepEqual(await control(relay, 'GET', 'held'), { held: ['refresh', 'cancel'] });

  assert.deepEqual(await control(relay, 'POST', 'release', { call: 'cancel' }), { released: 1 });
  const gone = await cancel.reply;
  assert.deepEqual([gone.status, gone.json.error.code, refresh.arrived], [410, 'pairing_expired', false]);
  assert.deepEqual(await control(relay, 'POST', 'release', {}), { released: 1 });
  assert.deepEqual([(await refresh.reply).status, (await refresh.reply).json.error.code], [409, 'claim_required']);
  assert.deepEqual(await control(relay, 'POST', 'release'), { released: 0 });

  const forgotten = inFlight(post('/v1/pairings/cancel', cancelBody(pairing)));
  await control(relay, 'POST', 'await-held', {});
  await control(relay, 'POST', 'reset');
  assert.equal((await forgotten.reply).status, 410);
  assert.deepEqual(await control(relay, 'GET', 'held'), { held: [] });
});

test('await-held gives up after its time limit and refuses an unknown call', async () => {
  const idle = await http(relay.origin, 'POST', '/__control/await-held', { body: { call: 'cancel', timeout_ms: 0 } });
  assert.deepEqual([idle.status, idle.json.error.code], [408, 'not_held']);
  for (const body of [{ call: 'claim' }, { timeout_ms: -1 }]) {
    const refused = await http(relay.origin, 'POST', '/__control/await-held', { body });
    assert.deepEqual([refused.status, refused.json.error.code], [400, 'invalid_request'], JSON.stringify(body));
  }
  const release = await http(relay.origin, 'POST', '/__control/release', { body: { call: 'nothing' } });
  assert.equal(release.status, 400);
});
