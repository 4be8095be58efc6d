// The phone's part of pairing: read the pairing payload from the desktop's QR code, claim the
// pairing at the relay, wait for the desktop's confirmation and take the phone's capability.
import { request } from 'node:https';
import { setTimeout as delay } from 'node:timers/promises';
import { canonical } from './base64url.mjs';
import { ProtocolError, fail, sameKeySet } from './fields.mjs';
import { JsonNumber, isObject, parse, writeObject } from './json.mjs';
import { keyId } from './keys.mjs';

export const PAIRING_TYPE = 'tenvora.remote.pairing';
export const PAYLOAD_LIMIT = 8192;
const REPLY_LIMIT = 16384;

// Key -> reader of its value; a reader returns the value or undefined when it is wrong.
const b64 = (length) => (v) => (canonical(v, length) ? v : undefined);
const wireInteger = (v) => (v instanceof JsonNumber && v.kind === 'unsigned' && v.integer < 1n << 53n ? Number(v.integer) : undefined);
const text = (v) => (typeof v === 'string' ? v : undefined);
const deviceName = (v) => (typeof v === 'string' && v.trim() && Buffer.byteLength(v) <= 128 && !/[\u0000-\u001f\u007f-\u009f]/.test(v) ? v : undefined);
const httpsOrigin = (v) => {
  try {
    const url = new URL(v);
    return url.protocol === 'https:' && url.origin === v ? v : undefined;
  } catch {
    return undefined;
  }
};

const PAYLOAD_FIELDS = {
  app_version: text,
  desktop_exchange_public_key: b64(32),
  desktop_identity_public_key: b64(32),
  device_name: deviceName,
  expires_at: wireInteger,
  pairing_id: b64(16),
  pairing_token: b64(32),
  platform: (v) => (v === 'macos' || v === 'windows' ? v : undefined),
  protocol_version: (v) => (wireInteger(v) === 1 ? 1 : undefined),
  relay_origin: httpsOrigin,
  route_id: b64(32),
  type: (v) => (v === PAIRING_TYPE ? v : undefined),
};

// -> the payload's twelve members as a plain object, plus the desktop's key id.
export function readPairingPayload(payloadText, { expectedOrigin } = {}) {
  if (typeof payloadText !== 'string' || Buffer.byteLength(payloadText) > PAYLOAD_LIMIT) fail('invalid pairing payload');
  const obj = parse(payloadText);
  if (!isObject(obj)) fail('invalid pairing payload');
  if (!sameKeySet(obj, Object.keys(PAYLOAD_FIELDS))) fail('unexpected pairing payload fields');
  const payload = {};
  for (const [key, read] of Object.entries(PAYLOAD_FIELDS)) {
    payload[key] = read(obj.get(key));
    if (payload[key] === undefined) fail(`invalid pairing ${key}`);
  }
  if (expectedOrigin !== undefined && payload.relay_origin !== expectedOrigin) fail('unexpected pairing relay origin');
  payload.desktop_key_id = keyId(canonical(payload.desktop_identity_public_key, 32));
  return payload;
}

// The relay refused a call: its status and its error code (or "unknown_error").
export class RelayRefusal extends ProtocolError {
  constructor(what, status, code) {
    super(`Relay ${what} failed (${code})`);
    this.status = status;
    this.code = code;
  }
}

function errorCode(value) {
  const code = isObject(value) && isObject(value.get('error')) ? value.get('error').get('code') : undefined;
  return typeof code === 'string' && /^[a-z0-9_]{0,64}$/.test(code) ? code : 'unknown_error';
}

function postJson(origin, path, bodyText, { ca }) {
  return new Promise((resolve, reject) => {
    const req = request(new URL(path, origin), {
      method: 'POST',
      ca,
      headers: { 'content-type': 'application/json', accept: 'application/json', 'content-length': Buffer.byteLength(bodyText) },
    }, (res) => {
      const chunks = [];
      let size = 0;
      res.on('data', (chunk) => {
        size += chunk.length;
        if (size > REPLY_LIMIT) req.destroy(new ProtocolError('Relay response is too large'));
        else chunks.push(chunk);
      });
      res.on('end', () => resolve({ status: res.statusCode, value: parse(Buffer.concat(chunks)) }));
      res.on('error', reject);
    });
    req.on('error', (err) => reject(err instanceof ProtocolError ? err : new ProtocolError(`Relay is unreachable: ${err.message}`)));
    req.end(bodyText);
  });
}

async function mobileCall(what, path, payload, phone, options) {
  const body = writeObject([
    ['mobile_public_key', phone.identityText],
    ['pairing_id', payload.pairing_id],
    ['pairing_token', payload.pairing_token],
    ['route_id', payload.route_id],
  ]);
  const { status, value } = await postJson(payload.relay_origin, path, body, options);
  if (status < 200 || status > 299) throw new RelayRefusal(what, status, errorCode(value));
  if (!isObject(value)) fail('invalid Relay response');
  return value;
}

// Claims the pairing with the phone's identity key. -> { mobileKeyId, expiresAt }
export async function claimPairing(payload, phone, { ca, now = Date.now } = {}) {
  if (now() >= payload.expires_at) fail('the pairing has expired');
  const reply = await mobileCall('claim', '/v1/pairings/claim', payload, phone, { ca });
  if (!sameKeySet(reply, ['status', 'mobile_key_id', 'expires_at'])) fail('unexpected Relay response fields');
  if (reply.get('status') !== 'claimed' || reply.get('mobile_key_id') !== phone.keyId || wireInteger(reply.get('expires_at')) !== payload.expires_at) {
    fail('invalid Relay claim');
  }
  return { mobileKeyId: phone.keyId, expiresAt: payload.expires_at };
}

function readCapability(value, phone) {
  if (!isObject(value) || !sameKeySet(value, ['token', 'role', 'public_key', 'key_id'])) fail('invalid Relay capability');
  if (value.get('role') !== 'mobile' || value.get('public_key') !== phone.identityText || value.get('key_id') !== phone.keyId) {
    fail('Relay capability identity mismatch');
  }
  if (!canonical(value.get('token'), 32)) fail('invalid Relay token');
  return { token: value.get('token'), role: 'mobile', publicKey: phone.identityText, keyId: phone.keyId };
}

// Asks the relay every pollMs until the desktop confirms; -> the phone's capability for the route.
// Ends with a RelayRefusal when the pairing is cancelled or expires, or when signal aborts.
export async function waitForCapability(payload, phone, { ca, pollMs = 1000, signal } = {}) {
  for (;;) {
    signal?.throwIfAborted();
    const reply = await mobileCall('pairing wait', '/v1/pairings/mobile-status', payload, phone, { ca });
    const status = reply.get('status');
    if (status === 'paired' && sameKeySet(reply, ['status', 'capability'])) return { routeId: payload.route_id, ...readCapability(reply.get('capability'), phone) };
    if (status !== 'claimed' || reply.size !== 1) fail('invalid Relay pairing state');
    await delay(pollMs, undefined, { signal });
  }
}

// The whole pairing: payload text -> { payload, capability }. onClaimed runs once claimed.
export async function pairPhone(payloadText, phone, { ca, pollMs, signal, expectedOrigin, now, onClaimed } = {}) {
  const payload = readPairingPayload(payloadText, { expectedOrigin });
  const claimed = await claimPairing(payload, phone, { ca, now });
  await onClaimed?.({ ...claimed, routeId: payload.route_id });
  const capability = await waitForCapability(payload, phone, { ca, pollMs, signal });
  return { payload, capability };
}
