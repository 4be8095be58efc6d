import assert from 'node:assert/strict';
import { randomBytes } from 'node:crypto';
import { after, before, beforeEach, test } from 'node:test';
import { b64, control, edIdentity, http, pairedRoute, signedHeaders, startRelay } from './helpers.mjs';

const WINDOW = 30_000;
const HORIZON = 90_000;
let relay;
let clock;
before(async () => ({ relay, clock } = await startRelay({ timestampWindowMs: WINDOW, nonceHorizonMs: HORIZON })));
after(() => relay.close());
beforeEach(() => control(relay, 'POST', 'reset'));

const revokePath = '/v1/devices/revoke';
const revokeBody = (route) => JSON.stringify({ route_id: route.routeId, target_key_id: route.phone.keyId, target_role: 'mobile' });

function desktopRevoke(route, overrides = {}) {
  const body = overrides.body ?? revokeBody(route);
  const headers = { ...signedHeaders({ identity: route.desktop, token: route.desktopToken, routeId: route.routeId, role: 'desktop', method: 'POST', path: revokePath, body, timestamp: clock.now, ...overrides }), ...overrides.headers };
  for (const name of overrides.omit ?? []) delete headers[name];
  return http(relay.origin, 'POST', revokePath, { body, headers });
}

const lastAuth = async () => (await control(relay, 'GET', 'requests')).requests.at(-1).auth;

test('signed headers are refused by the first failing check, and the log says which', async (t) => {
  const cases = [
    ['a missing nonce header', () => ({ omit: ['X-Tenvora-Nonce'] }), 'missing_auth'],
    ['a bearer that was never issued', () => ({ token: b64(randomBytes(32)) }), 'unknown_capability'],
    ['a bearer that is no token', () => ({ headers: { authorization: 'Basic abc' } }), 'missing_auth'],
    ['the route header of another route', (other) => ({ routeId: other.routeId }), 'route_mismatch'],
    ['the phone\'s role with the desktop capability', () => ({ role: 'mobile' }), 'role_mismatch'],
    ['a timestamp older than the window', () => ({ timestamp: clock.now - WINDOW - 1 }), 'stale_timestamp'],
    ['a timestamp ahead of the window', () => ({ timestamp: clock.now + WINDOW + 1 }), 'stale_timestamp'],
    ['a timestamp that is not decimal', () => ({ timestamp: '1e12' }), 'stale_timestamp'],
    ['a nonce of 15 bytes', () => ({ nonce: b64(randomBytes(15)) }), 'invalid_nonce'],
    ['a signature over another body', () => ({ signedBody: '{"route_id":"x"}' }), 'invalid_signature'],
    ['a signature over another route', (other) => ({ signedRouteId: other.routeId }), 'invalid_signature'],
    ['a signature by another key', () => ({ identity: edIdentity() }), 'invalid_signature'],
    ['a signature of 63 bytes', () => ({ headers: { 'X-Tenvora-Signature': b64(randomBytes(63)) } }), 'invalid_signature'],
  ];
  for (const [name, change, code] of cases) {
    await t.test(name, async () => {
      const route = await pairedRoute(relay);
      const other = await pairedRoute(relay);
      const reply = await desktopRevoke(route, change(other));
      assert.deepEqual([reply.status, reply.json.error.code], [401, code]);
      assert.deepEqual(await lastAuth(), { ok: false, code });
      const state = await control(relay, 'GET', 'state');
      assert.deepEqual(state.revoked_routes, [], 'nothing is revoked');
    });
  }
});

test('a nonce is refused again within the horizon and accepted after it', async () => {
  const route = await pairedRoute(relay);
  const nonce = b64(randomBytes(16));
  const status = () => http(relay.origin, 'GET', '/v1/routes/status', {
    headers: signedHeaders({ identity: route.desktop, token: route.desktopToken, routeId: route.routeId, role: 'desktop', method: 'GET', path: '/v1/routes/status', timestamp: clock.now, nonce }),
  });
  assert.equal((await status()).status, 200);
  const replay = await status();
  assert.deepEqual([replay.status, replay.json.error.code], [401, 'nonce_replayed']);
  clock.now += HORIZON;
  assert.equal((await status()).status, 200);
});

test('a request that failed its signature does not use up its nonce', async () => {
  const route = await pairedRoute(relay);
  const nonce = b64(randomBytes(16));
  const forged = await desktopRevoke(route, { nonce, identity: edIdentity() });
  assert.equal(forged.json.error.code, 'invalid_signature');
  const genuine = await desktopRevoke(route, { nonce });
  assert.equal(genuine.status, 200);
});

test('revocation revokes the route once; status then reports the capability revoked', async () => {
  const route = await pairedRoute(relay);
  const revoked = await desktopRevoke(route);
  assert.deepEqual([revoked.status, revoked.text], [200, `{"status":"revoked","role":"mobile","key_id":"${route.phone.keyId}"}`]);
  assert.deepEqual(await lastAuth(), { ok: true, route_id: route.routeId, role: 'desktop', key_id: route.desktop.keyId, revoked: false });

  const again = await desktopRevoke(route);
  assert.deepEqual([again.status, again.json.error.code], [404, 'route_not_found']);
  for (const [who, token, role] of [[route.desktop, route.desktopToken, 'desktop'], [route.phone, route.mobileToken, 'mobile']]) {
    const status = await http(relay.origin, 'GET', '/v1/routes/status', {
      headers: signedHeaders({ identity: who, token, routeId: route.routeId, role, method: 'GET', path: '/v1/routes/status', timestamp: clock.now }),
    });
    assert.deepEqual([status.status, status.json.error.code], [403, 'capability_revoked'], role);
  }
  const state = await control(relay, 'GET', 'state');
  assert.deepEqual(state.revoked_routes, [route.routeId]);
  assert.ok(state.capabilities.every((c) => c.revoked));
});

test('revocation refuses bodies and callers it does not serve', async (t) => {
  const cases = [
    ['the phone revoking', (r) => ({ identity: r.phone, token: r.mobileToken, role: 'mobile' }), 403, 'role_forbidden'],
    ['another phone\'s key id', (r) => ({ body: JSON.stringify({ route_id: r.routeId, target_key_id: edIdentity().keyId, target_role: 'mobile' }) }), 409, 'target_mismatch'],
    ['a body naming another route', (r, o) => ({ body: JSON.stringify({ route_id: o.routeId, target_key_id: r.phone.keyId, target_role: 'mobile' }) }), 400, 'invalid_request'],
    ['the desktop as target', (r) => ({ body: JSON.stringify({ route_id: r.routeId, target_key_id: r.phone.keyId, target_role: 'desktop' }) }), 400, 'invalid_request'],
    ['a body that is not JSON', () => ({ body: 'revoke' }), 400, 'invalid_request'],
  ];
  for (const [name, change, status, code] of cases) {
    await t.test(name, async () => {
      const route = await pairedRoute(relay);
      const other = await pairedRoute(relay);
      const reply = await desktopRevoke(route, change(route, other));
      assert.deepEqual([reply.status, reply.json.error.code], [status, code]);
      assert.equal((await lastAuth()).ok, true, 'the headers themselves verified');
      assert.deepEqual((await control(relay, 'GET', 'state')).revoked_routes, []);
    });
  }
});
