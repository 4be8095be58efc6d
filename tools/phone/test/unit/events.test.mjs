import assert from 'node:assert/strict';
import { test } from 'node:test';
import { EVENT_TYPES } from '../../lib/event-types.mjs';
import { createEvent, decodeEvent, encodeEvent, expectedFields } from '../../lib/events.mjs';
import { validateEvent } from '../../lib/validation.mjs';
import { CREATED_AT, eventOf } from '../fixtures.mjs';

const errorOf = (fn) => {
  try {
    fn();
    return 'ok';
  } catch (err) {
    return err.message;
  }
};

test('every type round-trips with its keys in table order', () => {
  assert.equal(EVENT_TYPES.length, 32);
  for (const { type } of EVENT_TYPES) {
    const event = eventOf(type, 'phone-key');
    const text = encodeEvent(event);
    assert.deepEqual(decodeEvent(text), event, type);
    const keys = [...text.matchAll(/"([a-z0-9_]+)":/g)].map((m) => m[1]).filter((k) => expectedFields(type).includes(k));
    assert.deepEqual(keys, expectedFields(type), type);
  }
});

test('createEvent draws a fresh id and the current time', () => {
  const a = createEvent('d', 's', 'device.online', {});
  const b = createEvent('d', 's', 'device.online', {});
  assert.equal(a.event_id.length, 22);
  assert.notEqual(a.event_id, b.event_id);
  assert.ok(Math.abs(a.created_at - Date.now()) < 60_000);
});

test('validation boundaries', () => {
  const at = (type, payload, created_at = CREATED_AT) => errorOf(() => validateEvent({ ...eventOf(type, 'd'), created_at, payload: { ...eventOf(type, 'd').payload, ...payload } }));
  assert.equal(at('task.create', { content: 'é'.repeat(32768) }), 'ok');
  assert.equal(at('task.create', { content: 'é'.repeat(32769) }), 'invalid Remote task content');
  assert.equal(at('question.responded', { answer: '' }), 'ok');
  assert.equal(at('question.responded', { answer: 'a\u0000' }), 'invalid Remote question answer');
  assert.equal(at('conversation.list.request', { before_cursor: '9'.repeat(21) }), 'invalid conversation cursor');
  assert.equal(at('approval.required', { expires_at: CREATED_AT }), 'invalid Remote approval expiry');
  assert.equal(at('approval.required', { expires_at: CREATED_AT + 86_400_000 }), 'ok');
  assert.equal(at('approval.required', { expires_at: CREATED_AT + 86_400_001 }), 'invalid Remote approval expiry');
  assert.equal(at('question.requested', { prompt_json: '[]' }), 'invalid Remote question prompt');
  assert.equal(at('approval.approved', { scope: 'Once' }), 'invalid Remote approval scope');
  assert.equal(at('artifact.created', { size: 104_831_945 }), 'invalid Remote artifact size');
  assert.equal(at('artifact.created', { media_type: 'text/plain;q=1' }), 'invalid Remote media type');
  assert.equal(at('artifact.created', { file_name: '..' }), 'invalid Remote artifact filename');
  assert.equal(at('artifact.created', { download_url: 'https://relay.tenvora.example/v1/artifacts/' }), 'invalid Remote artifact URL');
  assert.equal(at('device.metadata', { platform: 'macOS' }), 'invalid Remote device platform');
  assert.equal(at('device.metadata', { device_name: '\u3000' }), 'invalid Remote device name');
  assert.equal(at('device.revoked', { revoked_role: 'phone' }), 'invalid Remote revoked role');
  assert.equal(at('task.cancel', {}, 2 ** 53), 'invalid Remote event timestamp');
});

test('decode reports in order', () => {
  const base = encodeEvent(eventOf('task.create', 'd'));
  const cases = [
    ['', 'Remote event is too large'],
    ['x'.repeat(65537), 'Remote event is too large'],
    ['[]', 'invalid Remote event'],
    ['{"v":1.0,"type":"task.create"}', 'unsupported Remote event version'],
    [base.replace('"task.create"', '"task.Create"'), 'unsupported Remote event type'],
    [base.replace('}', ',"extra":1}'), 'unexpected Remote event fields'],
    [base.replace(/"content":"[^"]*"/, '"content":5').replace('"event_id":"E-task-create"', '"event_id":5'), 'invalid content'],
  ];
  for (const [text, expected] of cases) assert.equal(errorOf(() => decodeEvent(text)), expected, text.slice(0, 60));
});
