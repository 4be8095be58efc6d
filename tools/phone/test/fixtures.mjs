// Fixed keys and one valid payload per event type, written from the protocol description.
import { encode } from '../lib/base64url.mjs';

const bytes = (start) => Buffer.from(Array.from({ length: 32 }, (_, i) => (start * 7 + i * 13) & 0xff));

export const DESKTOP_SEEDS = { identity_seed: encode(bytes(3)), exchange_secret: encode(bytes(5)) };
export const PHONE_SEEDS = { identity_seed: encode(bytes(11)), exchange_secret: encode(bytes(17)) };
export const ROUTE_ID = encode(bytes(23));
export const CREATED_AT = 1_765_400_000_000;
export const RELAY_ORIGIN = process.env.TENVORA_TEST_RELAY_ORIGIN || 'https://relay.tenvora.example';

const soon = CREATED_AT + 5 * 60 * 1000;

export const PAYLOADS = {
  'task.create': { task_id: 'T1', content: 'Draft the weekly summary — please ✓' },
  'task.cancel': { task_id: 'T1' },
  'conversation.list.request': { request_id: 'R1', before_cursor: '' },
  'conversation.list.snapshot': { request_id: 'R1', revision: 12, conversations_json: '[{"id":"C1","title":"Q3"}]', has_more: false, older_cursor: '5', requested_cursor: '' },
  'conversation.list.failed': { request_id: 'R1', error_code: 'conversation_list_unavailable' },
  'conversation.open': { request_id: 'R2', conversation_id: 'C1', before_cursor: '0042' },
  'conversation.create': { request_id: 'R3', task_id: 'T2', content: 'New thread' },
  'conversation.created': { request_id: 'R3', task_id: 'T2', conversation_id: 'C9' },
  'conversation.snapshot': { request_id: 'R2', conversation_id: 'C1', revision: 0, active: false, messages_json: '{"items":[1,2,{"a":null}]}', has_more: true, older_cursor: '', requested_cursor: '0042' },
  'conversation.unavailable': { request_id: 'R2', conversation_id: 'C1', error_code: 'conversation_not_found', tombstone: false },
  'conversation.continue': { conversation_id: 'C1', task_id: 'T3', content: 'line one\nline "two"\\' },
  'message.delta': { task_id: 'T1', stream_id: 'S1', delta: 'partial \u001f text' },
  'message.completed': { task_id: 'T1', stream_id: 'S1', content: 'Done. 日本語' },
  'tool.started': { task_id: 'T1', call_id: 'K1', tool_name: 'web.search', input_json: '{"q":"x"}' },
  'tool.completed': { task_id: 'T1', call_id: 'K1', succeeded: false, output_json: '"error text"' },
  'approval.required': { task_id: 'T1', approval_id: 'A1', tool_name: 'bash', summary: 'rm -rf build', expires_at: soon },
  'approval.approved': { task_id: 'T1', approval_id: 'A1', scope: 'once' },
  'approval.rejected': { task_id: 'T1', approval_id: 'A1', scope: 'deny' },
  'directory.requested': { task_id: 'T1', request_id: 'D1', reason: '', path: '/Users/me/Documents', writable: false, expires_at: soon },
  'directory.responded': { task_id: 'T1', request_id: 'D1', granted: true },
  'question.requested': { task_id: 'T1', request_id: 'Q1', prompt_json: '{"question":"Which file?","options":["a","b"]}', expires_at: soon },
  'question.responded': { task_id: 'T1', request_id: 'Q1', answer: 'a' },
  'plan.proposed': { task_id: 'T1', request_id: 'P1', plan: 'Step 1\nStep 2', expires_at: soon },
  'plan.responded': { task_id: 'T1', request_id: 'P1', approved: false, feedback: '' },
  'artifact.created': { task_id: 'T1', artifact_id: 'F1', file_name: 'notes.md', media_type: 'text/markdown', size: 104_831_944, sha256: encode(bytes(29)), download_url: `${RELAY_ORIGIN}/v1/artifacts`, expires_at: soon },
  'task.completed': { task_id: 'T1' },
  'task.failed': { task_id: 'T1', error_code: 'task_cancelled', safe_message: 'The task was cancelled.' },
  'device.online': {},
  'device.offline': {},
  'device.busy': {},
  'device.metadata': { device_name: 'Pocket', platform: 'ios', app_version: '3.4.5+77' },
  'device.revoked': { revoked_role: 'desktop', revoked_key_id: encode(bytes(31).subarray(0, 16)) },
};

export function eventOf(type, deviceId, sessionId = 'S-main') {
  return { event_id: 'E-' + type.replaceAll('.', '-'), device_id: deviceId, session_id: sessionId, created_at: CREATED_AT, type, payload: { ...PAYLOADS[type] } };
}
