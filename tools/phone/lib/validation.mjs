// Field rules of events; each failure is one fixed text, the first failing rule wins.
import { canonical } from './base64url.mjs';
import { fail, isWireInteger } from './fields.mjs';
import { parse, isObject } from './json.mjs';

export const DAY_MS = 86_400_000;
export const MAX_ARTIFACT_SIZE = 104_831_944;

const chars = (s) => [...s];
// Unicode White_Space (JS \s differs: it has U+FEFF and lacks U+0085).
const WHITE = /^[\t-\r \u0085\u00a0\u1680\u2000-\u200a\u2028\u2029\u202f\u205f\u3000]*$/u;
const CONTROL = /[\u0000-\u001f\u007f-\u009f]/u;

export function safeId(value, label) {
  if (!/^[A-Za-z0-9_-]{1,128}$/.test(value)) fail(`invalid Remote ${label}`);
}
export function content(text, max, label) {
  if (text.length === 0 || chars(text).length > max || text.includes('\0')) fail(`invalid Remote ${label}`);
}
export function optionalContent(text, label) {
  if (chars(text).length > 16384 || text.includes('\0')) fail(`invalid Remote ${label}`);
}
export function jsonText(text, label) {
  if (text.length === 0 || chars(text).length > 49152 || text.includes('\0') || parse(text) === undefined) {
    fail(`invalid Remote ${label}`);
  }
}
export function cursor(text) {
  if (!/^[0-9]{0,20}$/.test(text)) fail('invalid conversation cursor');
}
export function expiry(createdAt, expiresAt, label) {
  if (!(createdAt < expiresAt && expiresAt <= createdAt + DAY_MS && isWireInteger(expiresAt))) fail(`invalid Remote ${label}`);
}
function errorCode(code, message) {
  if (!/^[a-z0-9_]{1,64}$/.test(code)) fail(message);
}
function toolName(text) {
  if (!/^[A-Za-z0-9._-]{1,128}$/.test(text)) fail('invalid Remote tool name');
}
function fileName(text) {
  const bad = () => fail('invalid Remote artifact filename');
  if (Buffer.byteLength(text, 'utf8') > 255 || WHITE.test(text) || text === '.' || text === '..') bad();
  if (/[/\\]/.test(text) || CONTROL.test(text)) bad();
}
function mediaType(text) {
  const part = '[A-Za-z0-9!#$&+\\-.^_]{1,64}';
  if (!new RegExp(`^${part}/${part}$`).test(text)) fail('invalid Remote media type');
}
function deviceName(text) {
  if (Buffer.byteLength(text, 'utf8') > 128 || WHITE.test(text) || CONTROL.test(text)) fail('invalid Remote device name');
}
function appVersion(text) {
  if (!/^[A-Za-z0-9][A-Za-z0-9+._-]{0,31}$/.test(text)) fail('invalid Remote app version');
}
function downloadUrl(text, relayOrigin) {
  // Only the relay's artifact endpoint, character for character.
  if (text !== `${relayOrigin}/v1/artifacts`) fail('invalid Remote artifact URL');
  let url;
  try {
    url = new URL(text);
  } catch {
    fail('invalid Remote artifact URL');
  }
  if (url.protocol !== 'https:' || !url.hostname || url.username || url.password || url.hash || url.port === '0') {
    fail('invalid Remote artifact URL');
  }
}

const ids = (p, ...keys) => keys.forEach((k) => safeId(p[k], k));

const RULES = {
  'task.create': (p) => { ids(p, 'task_id'); content(p.content, 32768, 'task content'); },
  'task.cancel': (p) => ids(p, 'task_id'),
  'conversation.list.request': (p) => { ids(p, 'request_id'); cursor(p.before_cursor); },
  'conversation.list.snapshot': (p) => {
    ids(p, 'request_id');
    if (!isWireInteger(p.revision)) fail('invalid conversation revision');
    jsonText(p.conversations_json, 'conversation list');
    cursor(p.older_cursor);
    cursor(p.requested_cursor);
  },
  'conversation.list.failed': (p) => { ids(p, 'request_id'); errorCode(p.error_code, 'invalid conversation error code'); },
  'conversation.open': (p) => { ids(p, 'request_id', 'conversation_id'); cursor(p.before_cursor); },
  'conversation.create': (p) => { ids(p, 'request_id', 'task_id'); content(p.content, 32768, 'conversation content'); },
  'conversation.created': (p) => ids(p, 'request_id', 'task_id', 'conversation_id'),
  'conversation.snapshot': (p) => {
    ids(p, 'request_id', 'conversation_id');
    if (!isWireInteger(p.revision)) fail('invalid conversation revision');
    jsonText(p.messages_json, 'conversation messages');
    cursor(p.older_cursor);
    cursor(p.requested_cursor);
  },
  'conversation.unavailable': (p) => { ids(p, 'request_id', 'conversation_id'); errorCode(p.error_code, 'invalid conversation error code'); },
  'conversation.continue': (p) => { ids(p, 'conversation_id', 'task_id'); content(p.content, 32768, 'conversation content'); },
  'message.delta': (p) => { ids(p, 'task_id', 'stream_id'); content(p.delta, 16384, 'stream delta'); },
  'message.completed': (p) => { ids(p, 'task_id', 'stream_id'); content(p.content, 49152, 'message content'); },
  'tool.started': (p) => { ids(p, 'task_id', 'call_id'); toolName(p.tool_name); jsonText(p.input_json, 'tool input'); },
  'tool.completed': (p) => { ids(p, 'task_id', 'call_id'); jsonText(p.output_json, 'tool output'); },
  'approval.required': (p, at) => {
    ids(p, 'task_id', 'approval_id');
    toolName(p.tool_name);
    content(p.summary, 4096, 'approval summary');
    expiry(at, p.expires_at, 'approval expiry');
  },
  'approval.approved': (p) => { ids(p, 'task_id', 'approval_id'); if (p.scope !== 'once') fail('invalid Remote approval scope'); },
  'approval.rejected': (p) => { ids(p, 'task_id', 'approval_id'); if (p.scope !== 'deny') fail('invalid Remote rejection scope'); },
  'directory.requested': (p, at) => {
    ids(p, 'task_id', 'request_id');
    optionalContent(p.reason, 'directory reason');
    optionalContent(p.path, 'directory path');
    expiry(at, p.expires_at, 'directory request expiry');
  },
  'directory.responded': (p) => ids(p, 'task_id', 'request_id'),
  'question.requested': (p, at) => {
    ids(p, 'task_id', 'request_id');
    jsonText(p.prompt_json, 'question prompt');
    if (!isObject(parse(p.prompt_json))) fail('invalid Remote question prompt');
    expiry(at, p.expires_at, 'question request expiry');
  },
  'question.responded': (p) => { ids(p, 'task_id', 'request_id'); optionalContent(p.answer, 'question answer'); },
  'plan.proposed': (p, at) => { ids(p, 'task_id', 'request_id'); content(p.plan, 16384, 'plan'); expiry(at, p.expires_at, 'plan request expiry'); },
  'plan.responded': (p) => { ids(p, 'task_id', 'request_id'); optionalContent(p.feedback, 'plan feedback'); },
  'artifact.created': (p, at, options) => {
    ids(p, 'task_id', 'artifact_id');
    fileName(p.file_name);
    mediaType(p.media_type);
    if (!canonical(p.sha256, 32)) fail('invalid Remote artifact hash');
    downloadUrl(p.download_url, options.relayOrigin);
    if (p.size > MAX_ARTIFACT_SIZE) fail('invalid Remote artifact size');
    expiry(at, p.expires_at, 'artifact expiry');
  },
  'task.completed': (p) => ids(p, 'task_id'),
  'task.failed': (p) => { ids(p, 'task_id'); errorCode(p.error_code, 'invalid Remote task failure'); content(p.safe_message, 2048, 'task failure'); },
  'device.online': () => {},
  'device.offline': () => {},
  'device.busy': () => {},
  'device.metadata': (p) => {
    deviceName(p.device_name);
    if (!['ios', 'android', 'windows', 'macos'].includes(p.platform)) fail('invalid Remote device platform');
    appVersion(p.app_version);
  },
  'device.revoked': (p) => {
    if (p.revoked_role !== 'mobile' && p.revoked_role !== 'desktop') fail('invalid Remote revoked role');
    if (!canonical(p.revoked_key_id, 16)) fail('invalid Remote revoked key');
  },
};

export const DEFAULT_RELAY_ORIGIN = 'https://relay.tenvora.example';

export function validateEvent(event, options = {}) {
  const opts = { relayOrigin: process.env.TENVORA_TEST_RELAY_ORIGIN || DEFAULT_RELAY_ORIGIN, ...options };
  ids(event, 'event_id', 'device_id', 'session_id');
  if (!isWireInteger(event.created_at)) fail('invalid Remote event timestamp');
  RULES[event.type](event.payload, event.created_at, opts);
}
