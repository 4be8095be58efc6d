import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { randomBytes } from 'node:crypto';
import { readFileSync } from 'node:fs';
import { request } from 'node:https';
import { createInterface } from 'node:readline';
import { fileURLToPath } from 'node:url';
import { after, before, test } from 'node:test';
import { startDevRelay } from '../../dev-relay/src/relay.mjs';
import { claimPairing, pairPhone, readPairingPayload } from '../lib/pairing.mjs';
import { identity } from '../lib/peer.mjs';

const CA_FILE = fileURLToPath(new URL('../../dev-relay/certs/ca.pem', import.meta.url));
const CA = readFileSync(CA_FILE);
const cli = fileURLToPath(new URL('../cli.mjs', import.meta.url));
const b64 = (n) => randomBytes(n).toString('base64url');

let relay;
before(async () => { relay = await startDevRelay({ host: '127.0.0.1', port: 0 }); });
after(() => relay.close());

function post(path, body) {
  return new Promise((resolve, reject) => {
    const req = request(new URL(path, relay.origin), { method: 'POST', ca: CA, headers: { 'content-type': 'application/json' } }, (res) => {
      let text = '';
      res.on('data', (c) => { text += c; });
      res.on('end', () => resolve({ status: res.statusCode, json: JSON.parse(text) }));
    });
    req.on('error', reject);
    req.end(JSON.stringify(body));
  });
}

// The desktop's side: a pairing at the relay and the payload its QR code would carry.
async function desktopPairing() {
  const desktop = identity();
  const { json } = await post('/v1/pairings', { desktop_public_key: desktop.identityText });
  const members = {
    app_version: '0.1.15',
    desktop_exchange_public_key: desktop.exchangeText,
    desktop_identity_public_key: desktop.identityText,
    device_name: 'Studio desk',
    expires_at: json.expires_at,
    pairing_id: json.pairing_id,
    pairing_token: json.pairing_token,
    platform: 'macos',
    protocol_version: 1,
    relay_origin: relay.origin,
    route_id: json.route_id,
    type: 'tenvora.remote.pairing',
  };
  const confirm = (mobileKey) => post('/v1/pairings/desktop-confirm', {
    approve: true, desktop_confirm_token: json.desktop_confirm_token, mobile_public_key: mobileKey, pairing_id: json.pairing_id, route_id: json.route_id,
  });
  return { desktop, pairing: json, members, text: JSON.stringify(members), confirm };
}

const VALID = {
  app_version: '1.2.3', desktop_exchange_public_key: b64(32), desktop_identity_public_key: b64(32), device_name: 'Desk', expires_at: 1_800_000_000_000,
  pairing_id: b64(16), pairing_token: b64(32), platform: 'windows', protocol_version: 1, relay_origin: 'https://relay.tenvora.example', route_id: b64(32),
  type: 'tenvora.remote.pairing',
};

test('the pairing payload is read with every member checked', async (t) => {
  const payload = readPairingPayload(JSON.stringify(VALID), { expectedOrigin: 'https://relay.tenvora.example' });
  assert.equal(payload.route_id, VALID.route_id);
  assert.equal(payload.expires_at, VALID.expires_at);
  assert.equal(payload.desktop_key_id.length, 22);

  const { route_id: _route, ...withoutRoute } = VALID;
  const cases = [
    ['not JSON', '{', 'invalid pairing payload'],
    ['an array', '[]', 'invalid pairing payload'],
    ['a thirteenth member', JSON.stringify({ ...VALID, extra: 1 }), 'unexpected pairing payload fields'],
    ['a missing route', JSON.stringify(withoutRoute), 'unexpected pairing payload fields'],
    ['another type', JSON.stringify({ ...VALID, type: 'tenvora.remote.pair' }), 'invalid pairing type'],
    ['protocol version 1.0', JSON.stringify(VALID).replace('"protocol_version":1', '"protocol_version":1.0'), 'invalid pairing protocol_version'],
    ['protocol version 2', JSON.stringify({ ...VALID, protocol_version: 2 }), 'invalid pairing protocol_version'],
    ['a padded route id', JSON.stringify({ ...VALID, route_id: `${VALID.route_id}=` }), 'invalid pairing route_id'],
    ['a pairing id of 15 bytes', JSON.stringify({ ...VALID, pairing_id: b64(15) }), 'invalid pairing pairing_id'],
    ['an origin with a path', JSON.stringify({ ...VALID, relay_origin: 'https://relay.tenvora.example/' }), 'invalid pairing relay_origin'],
    ['an http origin', JSON.stringify({ ...VALID, relay_origin: 'http://relay.tenvora.example' }), 'invalid pairing relay_origin'],
    ['a phone platform', JSON.stringify({ ...VALID, platform: 'ios' }), 'invalid pairing platform'],
    ['a blank device name', JSON.stringify({ ...VALID, device_name: '   ' }), 'invalid pairing device_name'],
    ['a negative expiry', JSON.stringify({ ...VALID, expires_at: -1 }), 'invalid pairing expires_at'],
    ['over 8192 bytes', JSON.stringify({ ...VALID, app_version: 'x'.repeat(8200) }), 'invalid pairing payload'],
  ];
  for (const [name, text, message] of cases) {
    await t.test(name, () => assert.throws(() => readPairingPayload(text), { message }));
  }
  assert.throws(() => readPairingPayload(JSON.stringify(VALID), { expectedOrigin: 'https://other.example' }), { message: 'unexpected pairing relay origin' });
});

test('the phone claims, waits for the desktop and receives its own capability', async () => {
  const desk = await desktopPairing();
  const phone = identity();
  let confirmed;
  const { payload, capability } = await pairPhone(desk.text, phone, {
    ca: CA,
    pollMs: 1,
    expectedOrigin: relay.origin,
    onClaimed: async ({ routeId, mobileKeyId }) => {
      assert.deepEqual([routeId, mobileKeyId], [desk.pairing.route_id, phone.keyId]);
      confirmed = await desk.confirm(phone.identityText);
    },
  });
  assert.equal(confirmed.status, 200);
  assert.equal(payload.desktop_key_id, desk.desktop.keyId);
  assert.deepEqual(capability, { routeId: desk.pairing.route_id, token: capability.token, role: 'mobile', publicKey: phone.identityText, keyId: phone.keyId });
  assert.notEqual(capability.token, confirmed.json.capability.token);
});

test('refusals of the relay reach the phone with their code', async () => {
  const desk = await desktopPairing();
  const first = identity();
  const payload = readPairingPayload(desk.text);
  await claimPairing(payload, first, { ca: CA });
  await assert.rejects(claimPairing(payload, identity(), { ca: CA }), { message: 'Relay claim failed (already_claimed)', status: 409 });
  await assert.rejects(claimPairing({ ...payload, pairing_token: b64(32) }, first, { ca: CA }), { message: 'Relay claim failed (invalid_pairing_token)', status: 403 });
});

test('the command line pairs: one line when claimed, one with the capability', async () => {
  const desk = await desktopPairing();
  const child = spawn(process.execPath, [cli, 'pair', '--payload', desk.text, '--ca', CA_FILE, '--poll-ms', '1'], { stdio: ['ignore', 'pipe', 'inherit'] });
  const exited = new Promise((resolve) => child.on('exit', resolve));
  const lines = createInterface({ input: child.stdout })[Symbol.asyncIterator]();
  const claimed = JSON.parse((await lines.next()).value).claimed;
  assert.equal(claimed.route_id, desk.pairing.route_id);
  const state = await new Promise((resolve) => {
    request(new URL('/__control/state', relay.origin), { ca: CA }, (res) => {
      let text = '';
      res.on('data', (c) => { text += c; });
      res.on('end', () => resolve(JSON.parse(text)));
    }).end();
  });
  const mobileKey = state.pairings.find((p) => p.pairing_id === desk.pairing.pairing_id).mobile_public_key;
  await desk.confirm(mobileKey);
  const { paired } = JSON.parse((await lines.next()).value);
  assert.equal(paired.capability.role, 'mobile');
  assert.equal(paired.capability.key_id, claimed.mobile_key_id);
  assert.equal(identity(Buffer.from(paired.identity_seed, 'base64url')).identityText, mobileKey);
  assert.equal(await exited, 0);
});
