// Relay frames on the connect socket: what a device may send (ciphertext and ack), read as far as
// the relay needs, and what the relay says for itself (accepted, presence, error).
export const MAX_MESSAGE_BYTES = 262144;
export const PING = 'tenvora.ping';
export const PONG = 'tenvora.pong';

const CIPHERTEXT_KEYS = ['v', 'type', 'message_id', 'sequence', 'ack', 'sent_at', 'nonce', 'ciphertext'];
const ACK_KEYS = ['v', 'type', 'ack'];

const sameKeys = (object, keys) => {
  const own = Object.keys(object);
  return own.length === keys.length && keys.every((k) => Object.hasOwn(object, k));
};
const counter = (v) => Number.isSafeInteger(v) && v >= 0;

// -> { type: 'ciphertext', sequence, ack } or { type: 'ack', ack }, else { type: 'invalid', why }.
// The relay forwards a ciphertext frame's text as it came; it never opens it.
export function readDeviceFrame(text) {
  let o;
  try {
    o = JSON.parse(text);
  } catch {
    return { type: 'invalid', why: 'not JSON' };
  }
  if (o === null || typeof o !== 'object' || Array.isArray(o) || o.v !== 1) return { type: 'invalid', why: 'not a version 1 frame' };
  if (o.type === 'relay.ciphertext' && sameKeys(o, CIPHERTEXT_KEYS)) {
    if (!counter(o.sequence) || o.sequence < 1 || !counter(o.ack)) return { type: 'invalid', why: 'bad sequence or ack' };
    return { type: 'ciphertext', sequence: o.sequence, ack: o.ack };
  }
  if (o.type === 'relay.ack' && sameKeys(o, ACK_KEYS) && counter(o.ack)) return { type: 'ack', ack: o.ack };
  return { type: 'invalid', why: `a device does not send ${JSON.stringify(o.type)} frames` };
}

export const acceptedFrame = (sequence) => JSON.stringify({ v: 1, type: 'relay.accepted', sequence });
export const errorFrame = (code) => JSON.stringify({ v: 1, type: 'relay.error', code });
export const presenceFrame = (role, online, at) =>
  JSON.stringify({ v: 1, type: 'relay.presence', role, state: online ? 'online' : 'offline', at });
