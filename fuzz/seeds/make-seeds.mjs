#!/usr/bin/env node
// Writes the seed corpora of fuzz/corpus/<target>/ from the stand-ins: events, frames and
// envelopes as tools/phone makes them, archives as tools/dev-update-server makes them, minisign
// files from the minisign command with a throw-away key, and the state and keychain texts the
// desktop writes. The fixed keys are those of fuzz/support/remote_peers.hpp (byte i of a secret
// is start + i), so sealed frames open on the desktop side of the envelope target.
//
//   node fuzz/seeds/make-seeds.mjs [target ...]
//     replaces the generated seeds of the named targets (default: all); fuzz/corpus/*/found/ stays.
//     Some seeds (minisign) are signed with a fresh key each run: name targets to leave the others.
import { createHash } from 'node:crypto';
import { mkdirSync, readdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { gunzipSync } from 'node:zlib';

import * as phoneLib from '../../tools/phone/lib/index.mjs';
import { createSigner } from '../../tools/dev-update-server/src/minisign.mjs';
import { makeTarGz } from '../../tools/dev-update-server/src/tar.mjs';
import { startDevAgentServer } from '../../tools/dev-agent-server/src/server.mjs';

const ROOT = join(dirname(fileURLToPath(import.meta.url)), '..', '..');
const CORPUS = join(ROOT, 'fuzz', 'corpus');
const b64 = phoneLib.base64url.encode;

const pattern = (start) => Buffer.from(Array.from({ length: 32 }, (_, i) => (start + i) & 0xff));
const desktop = phoneLib.identity(pattern(1), pattern(33));
const phone = phoneLib.identity(pattern(65), pattern(97));
const routeId = b64(pattern(129));
const CREATED = 1765380000000;
const LATER = CREATED + 60000;

const corpora = new Map();
function seed(target, name, bytes) {
  if (!corpora.has(target)) corpora.set(target, []);
  corpora.get(target).push([name, Buffer.isBuffer(bytes) ? bytes : Buffer.from(bytes, 'utf8')]);
}
// A target's leading selector bytes, then its body.
const framed = (head, body) =>
  Buffer.concat([Buffer.from(head), Buffer.isBuffer(body) ? body : Buffer.from(body, 'utf8')]);

// --- end-to-end events: one of every type, as the phone writes them -------------------------
const payloads = {
  'task.create': { task_id: 'task-1', content: 'Summarise the report ✓' },
  'task.cancel': { task_id: 'task-1' },
  'conversation.list.request': { request_id: 'req-1', before_cursor: '' },
  'conversation.list.snapshot': { request_id: 'req-1', revision: 4, conversations_json: '[{"id":"c1"}]', has_more: true, older_cursor: '120', requested_cursor: '' },
  'conversation.list.failed': { request_id: 'req-1', error_code: 'conversation_list_unavailable' },
  'conversation.open': { request_id: 'req-2', conversation_id: 'conv-1', before_cursor: '99' },
  'conversation.create': { request_id: 'req-3', task_id: 'task-2', content: 'Start here' },
  'conversation.created': { request_id: 'req-3', task_id: 'task-2', conversation_id: 'conv-2' },
  'conversation.snapshot': { request_id: 'req-2', conversation_id: 'conv-1', revision: 7, active: true, messages_json: '{"messages":[]}', has_more: false, older_cursor: '', requested_cursor: '99' },
  'conversation.unavailable': { request_id: 'req-2', conversation_id: 'conv-1', error_code: 'conversation_not_found', tombstone: true },
  'conversation.continue': { conversation_id: 'conv-1', task_id: 'task-3', content: 'Keep going\ttabbed' },
  'message.delta': { task_id: 'task-1', stream_id: 'stream-1', delta: 'Hel' },
  'message.completed': { task_id: 'task-1', stream_id: 'stream-1', content: 'Hello "world"' },
  'tool.started': { task_id: 'task-1', call_id: 'call-1', tool_name: 'fs.read_file', input_json: '{"path":"/tmp/a"}' },
  'tool.completed': { task_id: 'task-1', call_id: 'call-1', succeeded: true, output_json: '42' },
  'approval.required': { task_id: 'task-1', approval_id: 'appr-1', tool_name: 'shell', summary: 'Run ls', expires_at: LATER },
  'approval.approved': { task_id: 'task-1', approval_id: 'appr-1', scope: 'once' },
  'approval.rejected': { task_id: 'task-1', approval_id: 'appr-1', scope: 'deny' },
  'directory.requested': { task_id: 'task-1', request_id: 'dir-1', reason: 'Needs access', path: '/Users/me', writable: true, expires_at: LATER },
  'directory.responded': { task_id: 'task-1', request_id: 'dir-1', granted: false },
  'question.requested': { task_id: 'task-1', request_id: 'q-1', prompt_json: '{"question":"Which?"}', expires_at: LATER },
  'question.responded': { task_id: 'task-1', request_id: 'q-1', answer: '' },
  'plan.proposed': { task_id: 'task-1', request_id: 'plan-1', plan: '1. Read\n2. Write', expires_at: LATER },
  'plan.responded': { task_id: 'task-1', request_id: 'plan-1', approved: true, feedback: 'Looks good' },
  'artifact.created': { task_id: 'task-1', artifact_id: 'art-1', file_name: 'report.pdf', media_type: 'application/pdf', size: 1024, sha256: b64(pattern(7)), download_url: 'https://relay.tenvora.example/v1/artifacts', expires_at: LATER },
  'task.completed': { task_id: 'task-1' },
  'task.failed': { task_id: 'task-1', error_code: 'local_runtime_failed', safe_message: 'The desktop task failed.' },
  'device.online': {},
  'device.offline': {},
  'device.busy': {},
  'device.metadata': { device_name: 'Studio Mac', platform: 'ios', app_version: '0.1.15' },
  'device.revoked': { revoked_role: 'mobile', revoked_key_id: b64(pattern(9).subarray(0, 16)) },
};

const events = [];
for (const { type, desktopAccepts } of phoneLib.EVENT_TYPES) {
  const event = {
    event_id: `evt-${events.length}`,
    device_id: desktopAccepts ? phone.keyId : desktop.keyId,
    session_id: type.startsWith('device.') ? 'device' : 'phone-session',
    created_at: CREATED,
    type,
    payload: payloads[type],
  };
  const text = phoneLib.encodeEvent(event);
  events.push({ event, text, desktopAccepts });
  seed('remote_event', type, text);
}
// The same events written loosely: keys reordered, white space, escapes, a repeated key.
seed('remote_event', 'task.create-spaced', ' {\n "type" : "task.create", "v":1,\r\n "task_id":"task-1", "content":"\\u00e9\\n\\/", "event_id":"e", "device_id":"d", "session_id":"s", "created_at":0 }\t');
seed('remote_event', 'task.cancel-repeated-key', '{"v":1,"type":"task.cancel","event_id":"e","device_id":"d","session_id":"s","created_at":5,"task_id":"x","task_id":"task-1"}');
seed('remote_event', 'question.requested-nested-prompt', phoneLib.encodeEvent({ ...events[20].event, payload: { ...payloads['question.requested'], prompt_json: '{"a":[[[[{"b":[1,2.5,-3e4,null,true]}]]]],"c":"\\ud83d\\ude00"}' } }));

// --- relay frames -----------------------------------------------------------------------------
const sealed = [];
events.filter((e) => e.desktopAccepts).forEach(({ event }, i) => {
  const body = phoneLib.sealAsPhone({ phone, desktop, routeId, sequence: i + 1, ack: i, event });
  const text = phoneLib.encodeFrame({ type: 'relay.ciphertext', frame: body });
  sealed.push({ event, text });
});
seed('relay_frame', 'ciphertext-task.create', sealed[0].text);
seed('relay_frame', 'ciphertext-device.metadata', sealed.find((s) => s.event.type === 'device.metadata').text);
seed('relay_frame', 'ack', phoneLib.encodeFrame({ type: 'relay.ack', ack: 0 }));
seed('relay_frame', 'ack-largest', phoneLib.encodeFrame({ type: 'relay.ack', ack: 2 ** 53 - 1 }));
seed('relay_frame', 'accepted', '{"v":1,"type":"relay.accepted","sequence":1}');
seed('relay_frame', 'presence-online', '{"v":1,"type":"relay.presence","role":"mobile","state":"online","at":1765380000000}');
seed('relay_frame', 'presence-offline', '{"type":"relay.presence","v":1,"state":"offline","at":0,"role":"desktop"}');
seed('relay_frame', 'error', '{"v":1,"type":"relay.error","code":"sequence_gap"}');
seed('relay_frame', 'error-spaced', ' { "v" : 1 , "type" : "relay.error" , "code" : "route_history_expired" } ');
seed('relay_frame', 'ack-repeated-key', '{"v":1,"type":"relay.ack","ack":3,"ack":4}');

// --- envelopes: [mode, flags, sequence] then the mode's body -----------------------------------
sealed.forEach(({ event, text }) => seed('envelope', `frame-${event.type}`, framed([0, 1, 0], text)));
seed('envelope', 'frame-first-contact', framed([0, 0, 0], sealed[0].text));
events.forEach(({ event, text }) => seed('envelope', `plain-${event.type}`, framed([1, 1, 3], text)));
seed('envelope', 'plain-other-session', framed([1, 3, 0], events[0].text));
seed('envelope', 'plain-other-type', framed([1, 5, 0], events[0].text));
for (let base = 0; base < 4; ++base) {
  seed('envelope', `tamper-${base}-none`, Buffer.from([2, base, 1]));
  seed('envelope', `tamper-${base}-flip-signature`, Buffer.from([2, base, 1, 0, 0, 70, 1]));
  seed('envelope', `tamper-${base}-unbound-fields`, Buffer.from([2, base, 0, 5, 9, 0, 0, 6, 1, 2, 0, 7, 3, 4, 5]));
}
seed('envelope', 'tamper-exchange-key', Buffer.from([2, 0, 1, 0, 0, 5, 0x80]));
seed('envelope', 'tamper-truncate', Buffer.from([2, 1, 1, 1, 20, 0, 0]));
seed('envelope', 'tamper-sequence', Buffer.from([2, 2, 1, 3, 0, 0, 0]));

// --- remote.json --------------------------------------------------------------------------------
const fixtures = join(ROOT, 'tests', 'remote', 'fixtures');
seed('remote_state', 'fixture-fresh', readFileSync(join(fixtures, 'fresh.json')));
seed('remote_state', 'fixture-paired', readFileSync(join(fixtures, 'paired.json')));
// The frames still waiting for the relay carry the sequences after the last accepted one.
const pendingFrames = [5, 6, 7].map((sequence, i) => ({
  sequence,
  raw: phoneLib.encodeFrame({
    type: 'relay.ciphertext',
    frame: phoneLib.sealAsPhone({ phone, desktop, routeId, sequence, ack: i, event: sealed[i].event }),
  }),
}));
const state = {
  schema_version: 3,
  enabled: true,
  desktop_id: desktop.keyId,
  identity_public_key: desktop.identityText,
  exchange_public_key: desktop.exchangeText,
  devices: [
    {
      route_id: routeId, name: 'Ana’s phone', platform: 'ios', app_version: '2.4.1', paired_at_ms: CREATED,
      last_seen_at_ms: CREATED + 200, peer_identity_public_key: phone.identityText, peer_exchange_public_key: phone.exchangeText,
      peer_key_id: phone.keyId, local_capability_key_id: desktop.keyId, last_local_metadata_hash: b64(pattern(3).subarray(0, 16)),
      next_outgoing_sequence: 8, last_incoming_sequence: 9, last_peer_ack: 4, last_relay_accepted_sequence: 4,
      pending: pendingFrames,
    },
  ],
  tasks: [
    {
      route_id: routeId, task_id: 'task-17', remote_session_id: 'phone-session-3', local_session_id: 'local-session-9',
      created_at_ms: CREATED + 100, completed: false, pending_approval_id: 'appr-2', pending_approval_expires_at_ms: LATER,
      consumed_approval_ids: ['appr-1-once'], pending_interaction_id: null, pending_interaction_kind: null,
      pending_interaction_expires_at_ms: null, consumed_interaction_ids: ['q-1'],
    },
    {
      route_id: routeId, task_id: 'task-18', remote_session_id: 'phone-session-3', local_session_id: 'local-session-10',
      created_at_ms: CREATED + 300, completed: false, pending_approval_id: null, pending_approval_expires_at_ms: null,
      consumed_approval_ids: [], pending_interaction_id: 'plan-1', pending_interaction_kind: 'plan',
      pending_interaction_expires_at_ms: LATER, consumed_interaction_ids: [],
    },
  ],
};
seed('remote_state', 'paired-with-pending', JSON.stringify(state, null, 2));
const asArrays = structuredClone(state);
asArrays.devices = asArrays.devices.map((d) => Object.values(d).slice(0, 10));
asArrays.tasks = asArrays.tasks.map((t) => Object.values(t).slice(0, 5));
seed('remote_state', 'records-as-arrays', JSON.stringify(asArrays));
seed('remote_state', 'older-version', '{"schema_version":2,"enabled":true}');
seed('remote_state', 'newer-version', '{"schema_version":4}');

// --- frame logs: [last accepted, frames counted] then the log's records, as FrameFiles writes
// them: "<sequence> <size> <check>\n", the frame's bytes, "\n" ----------------------------------
const U64 = (1n << 64n) - 1n;
// FNV-1a over 8-byte little-endian words, then the bytes left, then the size (frame_log.cpp).
function frameCheck(sequence, raw) {
  const prime = 0x100000001b3n;
  let h = ((0xcbf29ce484222325n ^ BigInt(sequence)) * prime) & U64;
  let i = 0;
  for (; i + 8 <= raw.length; i += 8) h = ((h ^ raw.readBigUInt64LE(i)) * prime) & U64;
  for (; i < raw.length; ++i) h = ((h ^ BigInt(raw[i])) * prime) & U64;
  return (h ^ BigInt(raw.length)).toString(16).padStart(16, '0');
}
const record = (sequence, text, sizeField) => {
  const raw = Buffer.from(text, 'utf8');
  return Buffer.concat([Buffer.from(`${sequence} ${sizeField ?? raw.length} ${frameCheck(sequence, raw)}\n`), raw, Buffer.from('\n')]);
};
const logOf = (...records) => Buffer.concat(records);
const [f5, f6, f7] = pendingFrames.map((f) => f.raw);
seed('frame_log', 'three-counted', framed([4, 3], logOf(record(5, f5), record(6, f6), record(7, f7))));
seed('frame_log', 'released-before', framed([5, 2], logOf(record(5, f5), record(6, f6), record(7, f7))));
seed('frame_log', 'written-again', framed([4, 3], logOf(record(5, f5), record(6, f6), record(7, f7), record(6, f6), record(7, f7))));
seed('frame_log', 'never-counted', framed([4, 2], logOf(record(5, f5), record(6, f6), record(7, f7))));
const torn = record(7, f7);
seed('frame_log', 'torn-final', framed([4, 3], logOf(record(5, f5), record(6, f6), torn.subarray(0, torn.length >> 1))));
const zeroed = Buffer.from(torn);
zeroed.fill(0, 20, zeroed.length - 1);
seed('frame_log', 'zeroed-final', framed([4, 3], logOf(record(5, f5), record(6, f6), zeroed)));
// A header whose size is past any frame's: the reader stops there.
const rest = Buffer.from(f7, 'utf8');
seed('frame_log', 'size-wraps', framed([4, 3], logOf(record(5, f5), record(6, f6), Buffer.from(`7 18446744073709551615 ${frameCheck(7, rest)}\n`), rest)));
seed('frame_log', 'size-past-limit', framed([4, 1], record(5, 'x'.repeat(262145))));
seed('frame_log', 'empty', Buffer.from([0, 0]));

// --- keychain items -----------------------------------------------------------------------------
seed('keychain_item', 'identity', `{"exchange_secret":"${b64(pattern(33))}","identity_seed":"${b64(pattern(1))}"}`);
seed('keychain_item', 'identity-reordered', ` {"identity_seed" : "${b64(pattern(1))}",\n"exchange_secret":"${b64(pattern(33))}"} `);
seed('keychain_item', 'capability', `{"token":"${b64(pattern(200))}"}`);
seed('keychain_item', 'capability-escaped', '{"token":"a\\"b\\u00e9\\\\"}');

// --- update manifests ---------------------------------------------------------------------------
const signer = createSigner();
try {
  const archive = makeTarGz([
    { name: 'bin/', type: 'dir' },
    { name: 'tenvora', mode: 0o755, content: '#!/bin/sh\necho 0.2.0\n' },
    { name: 'VERSION', content: '0.2.0\n' },
    { name: 'bin/version', type: 'symlink', linkname: '../VERSION' },
  ]);
  const signature = signer.sign(archive);
  const legacy = signer.sign(archive, { legacy: true });
  const platforms = { 'linux-x86_64': { url: 'https://updates.tenvora.example/tenvora-0.2.0.tar.gz', signature } };
  seed('update_manifest', 'platforms', JSON.stringify({ version: '0.2.0', pub_date: '2026-01-31T12:00:00Z', notes: 'Fixes', platforms }));
  seed('update_manifest', 'flat', JSON.stringify({ version: '1.0.0-beta.2+build.7', notes: null, url: 'https://u.example/a.tar.gz', signature: legacy }));
  seed('update_manifest', 'pub-date-offset', JSON.stringify({ version: '0.1.15', pub_date: '2026-01-31 12:00:00.123+02:00', platforms: { ...platforms, 'darwin-aarch64': platforms['linux-x86_64'] } }));
  seed('update_manifest', 'other-platform', JSON.stringify({ version: '0.3.0', platforms: { 'darwin-aarch64': platforms['linux-x86_64'] } }));

  // --- minisign: the public-key file, the signature file and the data, by "~~~" lines --------
  const file = (base64) => Buffer.from(base64, 'base64');
  const sep = Buffer.from('\n~~~\n');
  const minisign = (flag, key, sig, data) => Buffer.concat([Buffer.from([flag]), key, sep, sig, sep, data]);
  const pub = file(signer.pubkeyBase64);
  seed('minisign', 'prehashed', minisign(0, pub, file(signature), archive));
  seed('minisign', 'legacy', minisign(0, pub, file(legacy), archive));
  seed('minisign', 'small-data', minisign(0, pub, file(signer.sign(Buffer.from('x'))), Buffer.from('x')));
  seed('minisign', 'as-base64', minisign(1, Buffer.from(signer.pubkeyBase64), Buffer.from(signature), archive));
  seed('minisign', 'other-data', minisign(0, pub, file(signature), Buffer.from('not the archive')));
} finally {
  signer.dispose();
}

// --- update archives: [form] then the archive, the tar, or entry lines --------------------------
const good = [
  { name: 'bin/', type: 'dir' },
  { name: 'tenvora', mode: 0o755, content: '#!/bin/sh\necho 0.2.0\n' },
  { name: 'VERSION', content: '0.2.0\n' },
  { name: 'bin/version', type: 'symlink', linkname: '../VERSION' },
];
const evil = {
  absolute: [{ name: '/tmp/dev-update-evil', content: 'evil\n' }],
  dotdot: [{ name: 'bin/../../dev-update-evil', content: 'evil\n' }],
  symlink: [{ name: 'escape', type: 'symlink', linkname: '../../dev-update-evil' }],
  'absolute-symlink': [{ name: 'escape', type: 'symlink', linkname: '/etc' }],
  hardlink: [{ name: 'escape', type: 'hardlink', linkname: '../dev-update-evil' }],
  fifo: [{ name: 'fifo', type: 'fifo' }],
};
seed('update_archive', 'good-tar-gz', framed([0], makeTarGz(good)));
seed('update_archive', 'good-tar', framed([1], gunzipSync(makeTarGz(good))));
for (const [name, extra] of Object.entries(evil)) {
  seed('update_archive', `evil-${name}-tar`, framed([1], gunzipSync(makeTarGz([...good, ...extra]))));
}
const lines = (...entries) => framed([2], entries.join('\n'));
seed('update_archive', 'lines-good', lines('d bin', 'x tenvora > #!/bin/sh', 'f VERSION > 0.2.0', 'l bin/version > ../VERSION', 'h bin/again > VERSION'));
seed('update_archive', 'lines-links', lines('x tenvora > run', 'd lib', 'd lib/x', 'l lib/x/up > ../..', 'l lib/self > .', 'l lib/chain > self/x/up', 'l top > lib/x'));
seed('update_archive', 'lines-refused', lines('x tenvora > run', 'f ./a/../../b > c', 'p fifo', 'c null', 'l abs > /etc', 'h hard > ../x'));
seed('update_archive', 'lines-folder-itself', lines('d ./', 'd .', 'x ./tenvora > run', 'f ./a/./b > c'));

// --- asset addresses: [form, file] then the address or what follows the file's path ----------
const addresses = [
  'tenvora://localhost/', 'tenvora://localhost', 'tenvora://localhost/index.html?x=1#top',
  'tenvora://localhost/assets/with%20space.txt', 'tenvora://localhost/assets/%2e%2e/%2Findex.html',
  'tenvora://localhost//assets//app.js', 'tenvora://user:pw@localhost:80/nested/deeper/page.html',
  'assets/app.js', '/assets/style.css?#', 'tenvora://localhost/%zz/%00/%C3%A9',
];
addresses.forEach((a, i) => seed('asset_path', `address-${i}`, framed([1, 0], a)));
for (let file = 0; file < 5; ++file) seed('asset_path', `file-${file}-query`, framed([0, file], '?v=1&x=%20#frag'));

// --- agent-server replies: [reader, number] then the body, as the development agent server ----
// answers the desktop (0 sessions, 1 sessions + "\n~~~\n" + messages, 2 inbox, 3 delivery,
// 4 artifact list); the fuzz target follows the conversation "s-welcome".
{
  const token = 'a'.repeat(64);
  const server = await startDevAgentServer({ host: '127.0.0.1', port: 0, token, streamDelayMs: 0 });
  try {
    const call = async (method, path, body) => {
      const res = await fetch(server.url + path, {
        method,
        headers: { 'X-Quillomast-Token': token, ...(body ? { 'Content-Type': 'application/json' } : {}) },
        body: body ? JSON.stringify(body) : undefined,
      });
      return Buffer.from(await res.arrayBuffer());
    };
    const sessions = await call('GET', '/v1/sessions');
    seed('agent_reply', 'sessions', framed([0, 0], sessions));
    seed('agent_reply', 'sessions-offset', framed([0, 2], sessions));
    for (const [id, end] of [['s-welcome', 0], ['s-welcome', 2], ['s-code-1', 0]]) {
      const messages = await call('GET', `/v1/sessions/${id}/messages`);
      seed('agent_reply', `messages-${id}-${end}`, framed([1, end], Buffer.concat([sessions, Buffer.from('\n~~~\n'), messages])));
    }
    seed('agent_reply', 'inbox', framed([2, 0], await call('GET', '/v1/inbox?state=pending')));
    seed('agent_reply', 'inbox-of-conversation', framed([2, 0], await call('GET', '/v1/inbox?session_id=s-welcome&state=pending')));
    seed('agent_reply', 'delivery', framed([3, 0], await call('POST', '/v1/tenvora/remote/conversations/s-welcome/deliver', { delivery_id: 'delivery_1', content: 'Go on' })));
    seed('agent_reply', 'artifacts', framed([4, 0], await call('GET', '/v1/sessions/s-welcome/artifacts')));
  } finally {
    await server.close();
  }
}

// --- relay answers: [reader] then the body, in the shapes tools/dev-relay writes (0 grant,
// 1 upload receipt, 2 route status after [status high, low, declared length high, low]) -------
const grantBody = { artifact_id: 'art-1', upload_token: b64(pattern(40)), upload_expires_at: LATER, expires_at: LATER + 1000, ciphertext_sha256: b64(pattern(7)), ciphertext_size: 1040 };
seed('relay_answer', 'grant', framed([0], JSON.stringify(grantBody)));
seed('relay_answer', 'grant-spaced', framed([0], JSON.stringify(grantBody, null, 1)));
seed('relay_answer', 'stored', framed([1], JSON.stringify({ status: 'stored', artifact_id: 'art-1' })));
seed('relay_answer', 'upload-refused', framed([1], JSON.stringify({ error: { code: 'upload_token_used', message: 'the upload token was used before' } })));
const status = (code, declared, body) => framed([2, code >> 8, code & 0xff, declared >> 8, declared & 0xff], body);
seed('relay_answer', 'status-active', status(200, 0xffff, JSON.stringify({ protocol_version: 1, status: 'active' })));
seed('relay_answer', 'status-active-declared', status(200, 40, '{"status":"active","protocol_version":1}'));
seed('relay_answer', 'status-paused', status(200, 0xffff, JSON.stringify({ protocol_version: 1, status: 'paused' })));
seed('relay_answer', 'status-version-2', status(200, 0xffff, JSON.stringify({ protocol_version: 2, status: 'active' })));
seed('relay_answer', 'status-expired', status(410, 0xffff, JSON.stringify({ error: { code: 'route_history_expired' } })));
seed('relay_answer', 'status-not-found', status(404, 8, 'no route'));

// --- dictionaries: the formats' keys and constants -----------------------------------------------
const eventKeys = [...new Set(phoneLib.EVENT_TYPES.flatMap((t) => phoneLib.expectedFields(t.type)))];
const jsonTokens = ['{', '}', '[', ']', ':', ',', '"', 'true', 'false', 'null', '-0', '1.0', '1e3', '9007199254740991', '9007199254740992', '18446744073709551615', '18446744073709551616', '\\u0000', '\\ud800', '\\"'];
const quoted = (words) => words.map((w) => `"${w}"`);
const dictionaries = {
  relay_frame: [...jsonTokens, ...quoted(['v', 'type', 'message_id', 'sequence', 'ack', 'sent_at', 'nonce', 'ciphertext', 'role', 'state', 'at', 'code', 'relay.ciphertext', 'relay.ack', 'relay.accepted', 'relay.presence', 'relay.error', 'mobile', 'desktop', 'online', 'offline']), 'AAAAAAAAAAAAAAAAAAAAAA', 'AAAAAAAAAAAAAAAA', '=='],
  remote_event: [...jsonTokens, ...quoted([...eventKeys, ...phoneLib.EVENT_TYPES.map((t) => t.type), 'once', 'deny', 'ios', 'android', 'windows', 'macos', 'mobile', 'desktop', 'question', 'plan', 'directory']), 'https://relay.tenvora.example/v1/artifacts', '86400000', '104831944', 'application/pdf', '\\t', '\\u001b'],
  remote_state: [...jsonTokens, ...quoted(['schema_version', 'enabled', 'desktop_id', 'identity_public_key', 'exchange_public_key', 'devices', 'tasks', ...Object.keys(state.devices[0]), ...Object.keys(state.tasks[0]), 'sequence', 'raw', 'ios', 'mobile', 'android', 'unknown', 'plan', 'question', 'directory']), desktop.keyId, desktop.identityText, phone.identityText, phone.keyId, routeId],
  envelope: [...jsonTokens, ...quoted([...eventKeys, ...phoneLib.EVENT_TYPES.map((t) => t.type), 'message_id', 'sequence', 'ack', 'sent_at', 'nonce', 'ciphertext', 'relay.ciphertext']), phone.keyId, 'VFZSMQ', 'once', 'deny'],
  frame_log: [' ', '\n', '0000000000000000', 'ffffffffffffffff', '18446744073709551615', '18446744073709551616', '262144', '262145', '{"v":1,"type":"relay.ciphertext"'],
  keychain_item: [...jsonTokens, ...quoted(['exchange_secret', 'identity_seed', 'token']), b64(pattern(1)), b64(pattern(33))],
  update_manifest: [...jsonTokens, ...quoted(['version', 'notes', 'pub_date', 'platforms', 'url', 'signature', 'linux-x86_64', 'linux-aarch64', 'darwin-aarch64']), '0.1.15', '1.0.0-rc.1+b.2', '2026-01-31T12:00:00Z', '.123', '+02:00'],
  minisign: ['\n~~~\n', 'untrusted comment: ', 'trusted comment: ', 'Ed', 'ED', '\r\n', '='],
  update_archive: ['\nf ', '\nx ', '\nd ', '\nl ', '\nh ', '\np ', '\nc ', ' > ', '../', '/..', './', '//', 'tenvora', 'ustar'],
  agent_reply: [...jsonTokens, ...quoted(['sessions', 'session_id', 'title', 'updated_at', 'liveness', 'running', 'idle', 'messages', 'role', 'content', 'user', 'assistant', 'tool', 'tool_calls', 'items', 'id', 'kind', 'state', 'pending', 'approval', 'question', 'plan', 'directory', 'data', 'questions', 'ok', 'delivery_id', 'delivery', 'mode', 'started', 'steered', 'artifacts', 'path', 'abs_path', 'name', 'size', 'modified_at', 's-welcome', 'delivery_1']), '\n~~~\n'],
  relay_answer: [...jsonTokens, ...quoted(['artifact_id', 'upload_token', 'upload_expires_at', 'expires_at', 'ciphertext_sha256', 'ciphertext_size', 'status', 'stored', 'protocol_version', 'active', 'error', 'code']), b64(pattern(40))],
  asset_path: ['tenvora://localhost', '/index.html', '/assets/', '%2F', '%2e%2e', '%00', '%20', '?', '#', '//', '/../', 'user@', ':0'],
};
const dictDir = join(ROOT, 'fuzz', 'dict');
mkdirSync(dictDir, { recursive: true });
const chosen = process.argv.slice(2);
const wanted = (target) => chosen.length === 0 || chosen.includes(target);
for (const [target, words] of Object.entries(dictionaries)) {
  if (!wanted(target)) continue;
  // libFuzzer's dictionary syntax: quoted bytes, with \\, \" and \xNN escapes.
  const escape = (w) =>
    [...Buffer.from(w, 'utf8')]
      .map((b) => (b === 0x5c ? '\\\\' : b === 0x22 ? '\\"' : b < 0x20 || b > 0x7e ? `\\x${b.toString(16).padStart(2, '0')}` : String.fromCharCode(b)))
      .join('');
  writeFileSync(join(dictDir, `${target}.dict`), [...new Set(words)].map((w) => `"${escape(w)}"`).join('\n') + '\n');
}

// --- write ------------------------------------------------------------------------------------
for (const [target, seeds] of corpora) {
  if (!wanted(target)) continue;
  // Inputs kept in sub-folders (found/: what a run found) are not the generator's to replace.
  const dir = join(CORPUS, target);
  mkdirSync(dir, { recursive: true });
  for (const entry of readdirSync(dir, { withFileTypes: true })) {
    if (entry.isFile()) rmSync(join(dir, entry.name));
  }
  for (const [name, bytes] of seeds) {
    const digest = createHash('sha256').update(bytes).digest('hex').slice(0, 8);
    writeFileSync(join(dir, `${name.replace(/[^A-Za-z0-9._-]/g, '_')}-${digest}`), bytes);
  }
  console.log(`${target}: ${seeds.length} seeds`);
}
