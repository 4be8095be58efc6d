// Fault switches: each makes one call's reply wrong in one way the desktop checks. A switch
// of kind "success" reshapes the success reply and leaves failures alone; "always" replaces the
// reply whatever it would have been.
import { randomBytes } from 'node:crypto';
import { ARTIFACT_SWITCHES } from './artifact-faults.mjs';
import { encode, keyIdOf, randomText } from './b64.mjs';
import { errorBody } from './errors.mjs';
import { LINK_SWITCHES } from './link-faults.mjs';
import { raw } from './json-text.mjs';

export const CALLS = ['start', 'refresh', 'confirm', 'cancel', 'revoke', 'status'];
const LIMITS = { status: 4096 };
const limitOf = (call) => LIMITS[call] ?? 16384;

const ALPHABET = 'ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_';
const padded = (n) => encode(randomBytes(n)) + '='.repeat((3 - (n % 3)) % 3);
// A text of the right length whose last character carries non-zero unused bits.
function strayBits(n) {
  const text = randomText(n);
  const last = ALPHABET.indexOf(text.at(-1)) | 1;
  return text.slice(0, -1) + ALPHABET[last];
}
const otherKeyId = () => keyIdOf(randomText(32));
// 32 bytes that decode to no point of Ed25519: y = 2 has no x on the curve.
export const NOT_A_POINT = encode(Buffer.from([2, ...new Array(31).fill(0)]));

const json = (status, body) => ({ status, body });
const set = (changes) => (r) => json(r.status, { ...r.body, ...(typeof changes === 'function' ? changes(r.body) : changes) });
const setCapability = (changes) => set((b) => ({ capability: { ...b.capability, ...(typeof changes === 'function' ? changes() : changes) } }));
const error = (status, code) => () => json(status, errorBody(code, 'injected fault'));
const text = (status, body) => () => ({ status, text: body });

function withoutLast(body) {
  const keys = Object.keys(body);
  return Object.fromEntries(keys.slice(0, -1).map((k) => [k, body[k]]));
}

function httpError(r, value) {
  const options = value === true ? {} : value;
  const status = options.status ?? 500;
  if (typeof options.body === 'string') return { status, text: options.body };
  if (options.code === null) return json(status, {});
  return json(status, errorBody(options.code ?? 'relay_fault', 'injected fault'));
}

function transportSwitches(call) {
  const limit = limitOf(call);
  return [
    [`${call}.unreachable`, 'always', () => ({ transport: 'drop' }), 'the connection is closed without a reply'],
    [`${call}.silent`, 'always', () => ({ transport: 'silent' }), 'the request is read and never answered; the connection stays open'],
    [`${call}.http_error`, 'always', httpError, '500 relay_fault, or {status, code, body}'],
    [`${call}.declared_too_large`, 'always', () => ({ transport: 'declared', status: 200, declared: limit + 1, text: '{}' }), `Content-Length ${limit + 1}, 2 bytes, then closed`],
    [`${call}.body_cut`, 'always', () => ({ transport: 'declared', status: 200, declared: 64, text: '{"status":' }), 'Content-Length 64, 10 bytes, then closed'],
    [`${call}.too_large`, 'success', (r) => ({ transport: 'chunked', status: 200, body: r.body, padTo: limit + 1 }), `chunked body of ${limit + 1} bytes`],
    [`${call}.not_json`, 'always', text(200, 'not json'), '200 not json'],
    [`${call}.empty_body`, 'always', text(200, ''), '200 with an empty body'],
  ];
}

function shapeSwitches(call) {
  return [
    [`${call}.not_object`, 'always', text(200, '[]'), '200 []'],
    [`${call}.extra_field`, 'success', set({ unexpected: true }), 'one member too many'],
    [`${call}.missing_field`, 'success', (r) => json(r.status, withoutLast(r.body)), 'the last member left out'],
  ];
}

const SPECIFIC = {
  start: [
    ['start.protocol_version_2', 'success', set({ protocol_version: 2 }), 'protocol_version 2'],
    ['start.protocol_version_decimal', 'success', set({ protocol_version: raw('1.0') }), 'protocol_version 1.0'],
    ['start.protocol_version_text', 'success', set({ protocol_version: '1' }), 'protocol_version "1"'],
    ['start.bad_route_id', 'success', set(() => ({ route_id: padded(32) })), 'route_id padded'],
    ['start.bad_pairing_id', 'success', set(() => ({ pairing_id: randomText(17) })), 'pairing_id of 17 bytes'],
    ['start.bad_pairing_token', 'success', set(() => ({ pairing_token: randomText(31) })), 'pairing_token of 31 bytes'],
    ['start.bad_desktop_confirm_token', 'success', set(() => ({ desktop_confirm_token: strayBits(32) })), 'desktop_confirm_token with stray bits'],
    ['start.expiry_not_integer', 'success', set((b) => ({ expires_at: String(b.expires_at) })), 'expires_at a string'],
    ['start.expiry_now', 'success', (r, _value, at) => json(r.status, { ...r.body, expires_at: at }), "expires_at the relay's now"],
    ['start.expiry_too_far', 'success', (r, _value, at) => json(r.status, { ...r.body, expires_at: at + 690000 }), 'expires_at now + 690,000'],
  ],
  refresh: [
    ['refresh.claim_required', 'always', error(409, 'claim_required'), '409 claim_required'],
    ['refresh.conflict_other_code', 'always', error(409, 'pairing_locked'), '409 pairing_locked'],
    ['refresh.conflict_without_code', 'always', () => json(409, {}), '409 {}'],
    ['refresh.wrong_status', 'success', set({ status: 'paired' }), 'status "paired"'],
    ['refresh.expiry_changed', 'success', set((b) => ({ expires_at: b.expires_at + 1000 })), 'expires_at + 1000'],
    ['refresh.bad_mobile_public_key', 'success', set(() => ({ mobile_public_key: randomText(31) })), 'mobile_public_key of 31 bytes'],
    ['refresh.bad_mobile_key_id', 'success', set(() => ({ mobile_key_id: padded(16) })), 'mobile_key_id padded'],
    ['refresh.fingerprint_mismatch', 'success', set(() => ({ mobile_key_id: otherKeyId() })), 'mobile_key_id of another key'],
    ['refresh.mobile_key_not_a_point', 'success', set({ mobile_public_key: NOT_A_POINT, mobile_key_id: keyIdOf(NOT_A_POINT) }), 'mobile_public_key of 32 bytes that are no Ed25519 point, with its key id'],
  ],
  confirm: [
    ['confirm.wrong_status', 'success', set({ status: 'confirmation_required' }), 'status "confirmation_required"'],
    ['confirm.mobile_key_id_mismatch', 'success', set(() => ({ mobile_key_id: otherKeyId() })), 'mobile_key_id of another key'],
    ['confirm.capability_not_object', 'success', set({ capability: 'capability' }), 'capability a string'],
    ['confirm.capability_extra_field', 'success', setCapability({ unexpected: true }), 'capability with one member too many'],
    ['confirm.capability_missing_field', 'success', set((b) => ({ capability: withoutLast(b.capability) })), 'capability without key_id'],
    ['confirm.capability_role', 'success', setCapability({ role: 'mobile' }), 'capability.role "mobile"'],
    ['confirm.capability_public_key', 'success', setCapability(() => ({ public_key: randomText(32) })), 'capability.public_key of another key'],
    ['confirm.bad_capability_token', 'success', setCapability(() => ({ token: randomText(16) })), 'capability.token of 16 bytes'],
    ['confirm.bad_capability_key_id', 'success', setCapability(() => ({ key_id: padded(16) })), 'capability.key_id padded'],
    ['confirm.capability_key_mismatch', 'success', setCapability(() => ({ key_id: otherKeyId() })), 'capability.key_id of another key'],
  ],
  cancel: [
    ['cancel.not_found', 'always', error(404, 'pairing_not_found'), '404 pairing_not_found'],
    ['cancel.gone', 'always', error(410, 'pairing_expired'), '410 pairing_expired'],
  ],
  revoke: [
    ['revoke.not_found', 'always', text(404, 'route gone'), '404, body not JSON'],
    ['revoke.forbidden', 'always', error(403, 'capability_revoked'), '403 capability_revoked'],
    ['revoke.wrong_status', 'success', set({ status: 'active' }), 'status "active"'],
    ['revoke.role_desktop', 'success', set({ role: 'desktop' }), 'role "desktop"'],
    ['revoke.other_key_id', 'success', set(() => ({ key_id: otherKeyId() })), 'key_id of another phone'],
  ],
  status: [
    ['status.unauthorized', 'always', error(401, 'unknown_capability'), '401 unknown_capability'],
    ['status.capability_revoked', 'always', error(403, 'capability_revoked'), '403 capability_revoked'],
    ['status.history_expired', 'always', error(410, 'route_history_expired'), '410 route_history_expired'],
    ['status.not_found', 'always', text(404, 'no route'), '404, body not JSON'],
    ['status.protocol_version_2', 'success', set({ protocol_version: 2 }), 'protocol_version 2'],
    ['status.wrong_status', 'success', set({ status: 'paused' }), 'status "paused"'],
  ],
};

// Not a reply of its own: whatever reply the call gets, shaped or not, waits for a release.
const holdSwitch = (call) => [[`${call}.held`, 'hold', null, 'the reply, whatever it is, waits until POST /__control/release']];

function switchesOf(call) {
  const rows = [...transportSwitches(call), ...(call === 'cancel' ? [] : shapeSwitches(call)), ...SPECIFIC[call], ...holdSwitch(call)];
  return rows.map(([name, kind, reply, describe]) => ({ name, call, kind, reply, describe }));
}

// The connect socket's switches act in the socket's own code, the artifact calls answer with their
// own table; they are listed and known here too.
export const SWITCHES = [...CALLS.flatMap(switchesOf), ...LINK_SWITCHES, ...ARTIFACT_SWITCHES];
const BY_NAME = new Map(SWITCHES.map((s) => [s.name, s]));

export const knownSwitch = (name) => BY_NAME.has(name);

// The first active switch of this call that applies to this result, with the reply it makes;
// `now` is the relay's clock, for switches that move a time.
export function applyFault(active, call, result, now = Date.now()) {
  const ok = result.status >= 200 && result.status < 300;
  for (const s of SWITCHES) {
    if (s.call !== call || s.kind === 'hold' || !active[s.name]) continue;
    if (s.kind === 'success' && !ok) continue;
    return { name: s.name, reply: s.reply(result, active[s.name], now) };
  }
  return null;
}

// Whether this call's reply waits for a release.
export const holdsReply = (active, call) => call !== null && Boolean(active[`${call}.held`]);
