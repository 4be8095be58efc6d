// Relay frames: one JSON object per WebSocket text message.
import { canonical, decode as b64decode } from './base64url.mjs';
import { isObject, parse, writeObject } from './json.mjs';
import { fail, hasVersionOne, isWireInteger, readNumber, readString, sameKeySet } from './fields.mjs';

export const MAX_FRAME_BYTES = 262144;

const KEYS = {
  'relay.ciphertext': ['v', 'type', 'message_id', 'sequence', 'ack', 'sent_at', 'nonce', 'ciphertext'],
  'relay.ack': ['v', 'type', 'ack'],
  'relay.accepted': ['v', 'type', 'sequence'],
  'relay.presence': ['v', 'type', 'role', 'state', 'at'],
  'relay.error': ['v', 'type', 'code'],
};

const ERROR_CODE = /^[a-z0-9_]{1,64}$/;

export function checkCiphertextFrame(f) {
  if (!canonical(f.message_id, 16)) fail('invalid Relay message ID');
  if (!(isWireInteger(f.sequence) && f.sequence >= 1 && isWireInteger(f.ack) && isWireInteger(f.sent_at))) {
    fail('invalid Relay sequence');
  }
  if (!canonical(f.nonce, 12)) fail('invalid Relay nonce');
  const sealed = b64decode(f.ciphertext);
  if (!sealed || sealed.length < 16 || sealed.length > MAX_FRAME_BYTES) fail('invalid Relay ciphertext');
}

const READERS = {
  'relay.error'(o) {
    const code = readString(o, 'code');
    if (!ERROR_CODE.test(code)) fail('invalid Relay error code');
    return { type: 'relay.error', code };
  },
  'relay.accepted'(o) {
    const sequence = readNumber(o, 'sequence');
    if (sequence === 0) fail('invalid Relay accepted sequence');
    return { type: 'relay.accepted', sequence };
  },
  'relay.presence'(o) {
    const role = readString(o, 'role');
    if (role !== 'mobile' && role !== 'desktop') fail('invalid Relay presence role');
    const state = readString(o, 'state');
    if (state !== 'online' && state !== 'offline') fail('invalid Relay presence state');
    return { type: 'relay.presence', role, online: state === 'online', at: readNumber(o, 'at') };
  },
  'relay.ack'(o) {
    return { type: 'relay.ack', ack: readNumber(o, 'ack') };
  },
  'relay.ciphertext'(o) {
    const frame = {
      message_id: readString(o, 'message_id'),
      sequence: readNumber(o, 'sequence'),
      ack: readNumber(o, 'ack'),
      sent_at: readNumber(o, 'sent_at'),
      nonce: readString(o, 'nonce'),
      ciphertext: readString(o, 'ciphertext'),
    };
    checkCiphertextFrame(frame);
    return { type: 'relay.ciphertext', frame };
  },
};

// Throws ProtocolError with the protocol's text.
export function decodeFrame(text) {
  if (Buffer.byteLength(text, 'utf8') > MAX_FRAME_BYTES) fail('Relay frame is too large');
  const o = parse(text);
  if (!isObject(o)) fail('invalid Relay frame');
  if (!hasVersionOne(o)) fail('invalid Relay frame version');
  const type = readString(o, 'type');
  if (!Object.hasOwn(KEYS, type)) fail('unsupported Relay frame');
  if (!sameKeySet(o, KEYS[type])) fail('unexpected Relay frame fields');
  return READERS[type](o);
}

// The phone sends ciphertext and ack frames, like the desktop.
export function encodeFrame(frame) {
  let text;
  if (frame.type === 'relay.ack') {
    if (!isWireInteger(frame.ack)) fail('invalid Relay ACK');
    text = writeObject([['v', 1], ['type', 'relay.ack'], ['ack', frame.ack]]);
  } else if (frame.type === 'relay.ciphertext') {
    const f = frame.frame;
    checkCiphertextFrame(f);
    text = writeObject([
      ['v', 1], ['type', 'relay.ciphertext'], ['message_id', f.message_id], ['sequence', f.sequence],
      ['ack', f.ack], ['sent_at', f.sent_at], ['nonce', f.nonce], ['ciphertext', f.ciphertext],
    ]);
  } else {
    fail('server-only Relay frame');
  }
  if (Buffer.byteLength(text, 'utf8') > MAX_FRAME_BYTES) fail('Relay frame is too large');
  return text;
}
