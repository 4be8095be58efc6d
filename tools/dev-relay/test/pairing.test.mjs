import assert from 'node:assert/strict';
import { randomBytes } from 'node:crypto';
import { after, before, beforeEach, test } from 'node:test';
import { claimPairing, pairPhone } from '../../phone/lib/pairing.mjs';
import { identity } from '../../phone/lib/peer.mjs';
import {
  CA, b64, cancelBody, claimedPairing, confirmBody, control, edIdentity, http, keyIdOf, refreshBody, signedHeaders, startPairing, startRelay,
} from './helpers.mjs';

let relay;
let clock;
before(async () => ({ relay, clock } = await startRelay({ pairingTtlMs: 60_000 })));
after(() => relay.close());
beforeEach(() => control(relay, 'POST', 'reset'));

const post = (path, body) => http(relay.origin, 'POST', path, { body });

function payloadText(pairing, desktop) {
  return JSON.stringify({
    app_version: '0.1.15',
    desktop_exchange_public_key: b64(randomBytes(32)),
    desktop_identity_public_key: desktop.publicText,
    device_name: 'Studio desk',
    expires_at: pairing.expires_at,
    pairing_id: pairing.pairing_id,
    pairing_token: pairing.pairing_token,
    platform: 'macos',
    protocol_version: 1,
    relay_origin: relay.origin,
    route_id: pairing.route_id,
    type: 'tenvora.remote.pairing',
  });
}

test('a phone pairs end to end: claim, refresh, confirm, and both capabilities sign route status', async () => {
  const desktop = edIdentity();
  const start = await post('/v1/pairings', { desktop_public_key: desktop.publicText });
  assert.equal(start.status, 201);
  assert.deepEqual(Object.keys(start.json), ['protocol_version', 'route_id', 'pairing_id', 'pairing_token', 'desktop_confirm_token', 'expires_at']);
  assert.equal(start.json.expires_at, clock.now + 60_000);
  const pairing = start.json;

  const phone = identity();
  let desktopCapability;
  const { capability } = await pairPhone(payloadText(pairing, desktop), phone, {
    ca: CA,
    pollMs: 1,
    now: () => clock.now,
    onClaimed: async () => {
      const refreshed = await post('/v1/pairings/desktop-confirm', refreshBody(pairing));
      assert.deepEqual(refreshed.json, { status: 'confirmation_required', mobile_public_key: phone.identityText, mobile_key_id: phone.keyId, expires_at: pairing.expires_at });
      const confirmed = await post('/v1/pairings/desktop-confirm', confirmBody(pairing, phone.identityText));
      assert.equal(confirmed.status, 200);
      desktopCapability = confirmed.json.capability;
      assert.deepEqual(confirmed.json, {
        status: 'paired',
        mobile_key_id: phone.keyId,
        capability: { token: desktopCapability.token, role: 'desktop', public_key: desktop.publicText, key_id: desktop.keyId },
      });
    },
  });
  assert.deepEqual(capability, { routeId: pairing.route_id, token: capability.token, role: 'mobile', publicKey: phone.identityText, keyId: phone.keyId });
  assert.notEqual(capability.token, desktopCapability.token);

  const phoneSigner = edIdentity(phone.identitySeed);
  for (const [who, token, role] of [[desktop, desktopCapability.token, 'desktop'], [phoneSigner, capability.token, 'mobile']]) {
    const headers = signedHeaders({ identity: who, token, routeId: pairing.route_id, role, method: 'GET', path: '/v1/routes/status', timestamp: clock.now });
    const status = await http(relay.origin, 'GET', '/v1/routes/status', { headers });
    assert.deepEqual([status.status, status.json], [200, { protocol_version: 1, status: 'active' }], role);
  }
  const state = await control(relay, 'GET', 'state');
  assert.deepEqual(state.pairings.map((p) => p.state), ['paired']);
  assert.deepEqual(state.routes.map((r) => [r.route_id, r.status, r.desktop_key_id, r.mobile_key_id]), [[pairing.route_id, 'active', desktop.keyId, phone.keyId]]);
  assert.deepEqual(state.capabilities.map((c) => c.role).sort(), ['desktop', 'mobile']);
});

test('the phone\'s wait ends when the desktop cancels, and a claim after expiry is refused locally', async () => {
  const desktop = edIdentity();
  const pairing = await startPairing(relay, desktop);
  const phone = identity();
  const waiting = pairPhone(payloadText(pairing, desktop), phone, {
    ca: CA, pollMs: 1, now: () => clock.now, onClaimed: () => post('/v1/pairings/cancel', cancelBody(pairing)),
  });
  await assert.rejects(waiting, { message: 'Relay pairing wait failed (pairing_cancelled)', status: 410 });

  const other = await startPairing(relay, desktop);
  clock.now = other.expires_at;
  const payload = { ...other, relay_origin: relay.origin };
  await assert.rejects(claimPairing(payload, phone, { ca: CA, now: () => clock.now }), { message: 'the pairing has expired' });
});

test('the control claim accepts the pairing payload text and plays a phone with a fresh key', async () => {
  const desktop = edIdentity();
  const pairing = await startPairing(relay, desktop);
  const claim = await control(relay, 'POST', 'claim', { payload: payloadText(pairing, desktop) });
  assert.equal(claim.status, 'claimed');
  assert.equal(claim.mobile_key_id, keyIdOf(claim.mobile_public_key));
  assert.equal(edIdentity(Buffer.from(claim.mobile_identity_seed, 'base64url')).publicText, claim.mobile_public_key);
  const refreshed = await post('/v1/pairings/desktop-confirm', refreshBody(pairing));
  assert.equal(refreshed.json.mobile_public_key, claim.mobile_public_key);
});

test('pairing calls refuse with the documented status and code', async (t) => {
  const cases = [
    ['refresh before any claim', async () => { const p = await startPairing(relay, edIdentity()); return post('/v1/pairings/desktop-confirm', refreshBody(p)); }, 409, 'claim_required'],
    ['confirm before any claim', async () => { const p = await startPairing(relay, edIdentity()); return post('/v1/pairings/desktop-confirm', confirmBody(p, edIdentity().publicText)); }, 409, 'claim_required'],
    ['confirm of another key than the claim', async () => { const c = await claimedPairing(relay); return post('/v1/pairings/desktop-confirm', confirmBody(c.pairing, edIdentity().publicText)); }, 409, 'claim_mismatch'],
    ['wrong desktop confirm token', async () => { const c = await claimedPairing(relay); return post('/v1/pairings/desktop-confirm', { ...refreshBody(c.pairing), desktop_confirm_token: b64(randomBytes(32)) }); }, 403, 'invalid_confirm_token'],
    ['unknown pairing id', async () => { const p = await startPairing(relay, edIdentity()); return post('/v1/pairings/cancel', { ...cancelBody(p), pairing_id: b64(randomBytes(16)) }); }, 404, 'pairing_not_found'],
    ['route id of another pairing', async () => { const p = await startPairing(relay, edIdentity()); const q = await startPairing(relay, edIdentity()); return post('/v1/pairings/cancel', { ...cancelBody(p), route_id: q.route_id }); }, 404, 'pairing_not_found'],
    ['refresh after cancel', async () => { const p = await startPairing(relay, edIdentity()); await post('/v1/pairings/cancel', cancelBody(p)); return post('/v1/pairings/desktop-confirm', refreshBody(p)); }, 410, 'pairing_cancelled'],
    ['refresh at expiry', async () => { const c = await claimedPairing(relay); clock.now = c.pairing.expires_at; return post('/v1/pairings/desktop-confirm', refreshBody(c.pairing)); }, 410, 'pairing_expired'],
    ['refresh after confirmation', async () => { const c = await claimedPairing(relay); await post('/v1/pairings/desktop-confirm', confirmBody(c.pairing, c.phone.publicText)); return post('/v1/pairings/desktop-confirm', refreshBody(c.pairing)); }, 410, 'pairing_closed'],
    ['claim by a second phone', async () => { const c = await claimedPairing(relay); return http(relay.origin, 'POST', '/__control/claim', { body: { pairing_id: c.pairing.pairing_id, pairing_token: c.pairing.pairing_token, route_id: c.pairing.route_id } }); }, 409, 'already_claimed'],
    ['claim with a wrong pairing token', async () => { const p = await startPairing(relay, edIdentity()); return post('/v1/pairings/claim', { mobile_public_key: edIdentity().publicText, pairing_id: p.pairing_id, pairing_token: b64(randomBytes(32)), route_id: p.route_id }); }, 403, 'invalid_pairing_token'],
    ['start with a padded key', () => post('/v1/pairings', { desktop_public_key: `${b64(randomBytes(32))}=` }), 400, 'invalid_request'],
    ['start with a second member', () => post('/v1/pairings', { desktop_public_key: edIdentity().publicText, extra: 1 }), 400, 'invalid_request'],
    ['refresh with a mobile key', async () => { const c = await claimedPairing(relay); return post('/v1/pairings/desktop-confirm', { ...refreshBody(c.pairing), mobile_public_key: c.phone.publicText }); }, 400, 'invalid_request'],
    ['a body that is not JSON', () => http(relay.origin, 'POST', '/v1/pairings', { body: '{' }), 400, 'invalid_request'],
    ['a body over 16384 bytes', () => post('/v1/pairings', { desktop_public_key: 'a'.repeat(16_400) }), 413, 'request_too_large'],
  ];
  for (const [name, run, status, code] of cases) {
    await t.test(name, async () => {
      clock.now = 1_800_000_000_000;
      const reply = await run();
      assert.equal(reply.json?.error?.code, code);
      assert.equal(reply.status, status);
    });
  }
});

test('a cancelled pairing stays cancelled and the relay lists it so', async () => {
  const p = await startPairing(relay, edIdentity());
  const cancelled = await post('/v1/pairings/cancel', cancelBody(p));
  assert.deepEqual([cancelled.status, cancelled.json], [200, { status: 'cancelled' }]);
  const again = await post('/v1/pairings/cancel', cancelBody(p));
  assert.deepEqual([again.status, again.json.error.code], [410, 'pairing_cancelled']);
  const state = await control(relay, 'GET', 'state');
  assert.deepEqual(state.pairings.map((x) => x.state), ['cancelled']);
});

test('unknown paths and methods get JSON errors', async () => {
  const missing = await http(relay.origin, 'GET', '/v1/nothing');
  assert.deepEqual([missing.status, missing.json.error.code], [404, 'not_found']);
  const method = await http(relay.origin, 'GET', '/v1/pairings');
  assert.deepEqual([method.status, method.json.error.code], [405, 'method_not_allowed']);
});
