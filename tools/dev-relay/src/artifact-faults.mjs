// Fault switches of the artifact grant and upload. The success status of both calls is 201, so
// the malformed-body switches answer 201 too and reach the desktop's reading of the body.
import { randomBytes } from 'node:crypto';
import { encode, randomText } from './b64.mjs';
import { errorBody } from './errors.mjs';

export const ARTIFACT_CALLS = ['grant', 'upload'];
const LIMIT = 16384;

const json = (status, body) => ({ status, body });
const text = (status, body) => () => ({ status, text: body });
const set = (changes) => (r, _value, now) => json(r.status, { ...r.body, ...(typeof changes === 'function' ? changes(r.body, now) : changes) });

function withoutLast(body) {
  const keys = Object.keys(body);
  return Object.fromEntries(keys.slice(0, -1).map((k) => [k, body[k]]));
}

function httpError(_r, value) {
  const options = value === true ? {} : value;
  const status = options.status ?? 500;
  if (typeof options.body === 'string') return { status, text: options.body };
  if (options.code === null) return json(status, {});
  return json(status, errorBody(options.code ?? 'relay_fault', 'injected fault'));
}

function commonSwitches(call) {
  return [
    [`${call}.unreachable`, 'always', () => ({ transport: 'drop' }), 'the connection is closed without a reply'],
    [`${call}.silent`, 'always', () => ({ transport: 'silent' }), 'the request is read and never answered; the connection stays open'],
    [`${call}.http_error`, 'always', httpError, '500 relay_fault, or {status, code, body}'],
    [`${call}.fail_next`, 'count', () => json(500, errorBody('relay_fault', 'injected fault')), 'a number N: the next N calls get 500 relay_fault, then the switch is off'],
    [`${call}.declared_too_large`, 'always', () => ({ transport: 'declared', status: 201, declared: LIMIT + 1, text: '{}' }), `201 declaring Content-Length ${LIMIT + 1}, 2 bytes, then closed`],
    [`${call}.body_cut`, 'always', () => ({ transport: 'declared', status: 201, declared: 64, text: '{"status":' }), '201 declaring Content-Length 64, 10 bytes, then closed'],
    [`${call}.too_large`, 'success', (r) => ({ transport: 'chunked', status: 201, body: r.body, padTo: LIMIT + 1 }), `201 chunked body of ${LIMIT + 1} bytes`],
    [`${call}.not_json`, 'always', text(201, 'not json'), '201 not json'],
    [`${call}.empty_body`, 'always', text(201, ''), '201 with an empty body'],
    [`${call}.not_object`, 'always', text(201, '[]'), '201 []'],
    [`${call}.extra_field`, 'success', set({ unexpected: true }), 'one member too many'],
    [`${call}.missing_field`, 'success', (r) => json(r.status, withoutLast(r.body)), 'the last member left out'],
    [`${call}.status_200`, 'success', (r) => json(200, r.body), 'the success body with status 200'],
    [`${call}.other_artifact_id`, 'success', set(() => ({ artifact_id: randomText(16) })), 'artifact_id of another artifact'],
  ];
}

const SPECIFIC = {
  grant: [
    ['grant.upload_expiry_too_far', 'success', set((_b, now) => ({ upload_expires_at: now + 330_001 })), 'upload_expires_at now + 330,001'],
    ['grant.upload_expiry_now', 'success', set((_b, now) => ({ upload_expires_at: now })), "upload_expires_at the relay's now"],
    ['grant.upload_expiry_after_expiry', 'success', set((b) => ({ upload_expires_at: b.expires_at + 1 })), 'upload_expires_at after expires_at'],
    ['grant.other_hash', 'success', set(() => ({ ciphertext_sha256: randomText(32) })), 'ciphertext_sha256 of other bytes'],
    ['grant.other_size', 'success', set((b) => ({ ciphertext_size: b.ciphertext_size + 1 })), 'ciphertext_size + 1'],
    ['grant.other_expiry', 'success', set((b) => ({ expires_at: b.expires_at - 1 })), 'expires_at - 1'],
    ['grant.short_token', 'success', set(() => ({ upload_token: randomText(31) })), 'upload_token of 31 bytes'],
    ['grant.padded_token', 'success', set(() => ({ upload_token: `${encode(randomBytes(32))}=` })), 'upload_token with "=" padding'],
    ['grant.stall_mid_body', 'success', (r) => ({ transport: 'stall', status: 201, body: r.body }), 'the success reply half written, then nothing more'],
  ],
  upload: [
    ['upload.status_capitalised', 'success', set({ status: 'Stored' }), 'status "Stored"'],
    ['upload.stall', 'stall', null, 'the relay stops reading the body half way and never answers'],
  ],
};

function switchesOf(call) {
  return [...commonSwitches(call), ...SPECIFIC[call]].map(([name, kind, reply, describe]) => ({ name, call, kind, reply, describe }));
}

export const ARTIFACT_SWITCHES = ARTIFACT_CALLS.flatMap(switchesOf);

// A count switch answers for the next N calls; each use takes one off, and at 0 it is gone.
function takeCount(active, call) {
  const name = `${call}.fail_next`;
  const left = active[name];
  if (!Number.isSafeInteger(left) || left <= 0) return null;
  if (left === 1) delete active[name];
  else active[name] = left - 1;
  return { name, reply: json(500, errorBody('relay_fault', 'injected fault')) };
}

export const stallsBody = (active) => Boolean(active['upload.stall']);

// The switch that shapes this call's reply, with that reply: a pending count first, then the
// first active switch of the table that applies to the result.
export function applyArtifactFault(active, call, result, now) {
  const counted = takeCount(active, call);
  if (counted) return counted;
  const ok = result.status >= 200 && result.status < 300;
  for (const s of ARTIFACT_SWITCHES) {
    if (s.call !== call || !active[s.name]) continue;
    if (s.kind !== 'always' && s.kind !== 'success') continue;
    if (s.kind === 'success' && !ok) continue;
    return { name: s.name, reply: s.reply(result, active[s.name], now) };
  }
  return null;
}
