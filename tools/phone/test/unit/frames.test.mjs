import assert from 'node:assert/strict';
import { test } from 'node:test';
import { encode } from '../../lib/base64url.mjs';
import { decodeFrame, encodeFrame, MAX_FRAME_BYTES } from '../../lib/frames.mjs';

const errorOf = (text) => {
  try {
    decodeFrame(text);
    return 'ok';
  } catch (err) {
    return err.message;
  }
};

test('frame checks report in order', () => {
  const cases = [
    ['[]', 'invalid Relay frame'],
    ['{"type":"x"}', 'invalid Relay frame version'],
    ['{"v":"1","type":"relay.ack","ack":0}', 'invalid Relay frame version'],
    ['{"v":1}', 'invalid type'],
    ['{"v":1,"type":"RELAY.ACK","ack":0}', 'unsupported Relay frame'],
    ['{"v":1,"type":"relay.ack"}', 'unexpected Relay frame fields'],
    ['{"v":1,"type":"relay.ack","ack":-1}', 'invalid ack'],
    ['{"v":1,"type":"relay.ack","ack":0}', 'ok'],
    ['{"v":1,"type":"relay.accepted","sequence":0}', 'invalid Relay accepted sequence'],
    ['{"v":1,"type":"relay.presence","role":"phone","state":"online","at":1}', 'invalid Relay presence role'],
    ['{"v":1,"type":"relay.presence","role":"mobile","state":"idle","at":1}', 'invalid Relay presence state'],
    ['{"v":1,"type":"relay.error","code":"sequence_gap"}', 'ok'],
    [`{"v":1,"type":"relay.error","code":"${'a'.repeat(65)}"}`, 'invalid Relay error code'],
  ];
  for (const [text, expected] of cases) assert.equal(errorOf(text), expected, text);
});

test('size is checked before parsing', () => {
  const frame = '{"v":1,"type":"relay.ack","ack":0}';
  const atLimit = frame + ' '.repeat(MAX_FRAME_BYTES - frame.length);
  assert.equal(errorOf(atLimit), 'ok');
  assert.equal(errorOf(atLimit + ' '), 'Relay frame is too large');
});

test('ciphertext frames round-trip and are validated on encode', () => {
  const frame = { message_id: encode(Buffer.alloc(16, 1)), sequence: 2, ack: 1, sent_at: 9, nonce: encode(Buffer.alloc(12, 2)), ciphertext: encode(Buffer.alloc(40, 3)) };
  const text = encodeFrame({ type: 'relay.ciphertext', frame });
  assert.ok(text.startsWith('{"v":1,"type":"relay.ciphertext","message_id":'));
  assert.deepEqual(decodeFrame(text), { type: 'relay.ciphertext', frame });
  assert.throws(() => encodeFrame({ type: 'relay.ciphertext', frame: { ...frame, sequence: 0 } }), /invalid Relay sequence/);
  assert.equal(encodeFrame({ type: 'relay.ack', ack: 0 }), '{"v":1,"type":"relay.ack","ack":0}');
  assert.throws(() => encodeFrame({ type: 'relay.ack', ack: 2 ** 53 }), /invalid Relay ACK/);
  assert.throws(() => encodeFrame({ type: 'relay.accepted', sequence: 1 }), /server-only Relay frame/);
});
