// The desktop's half of the envelope, for tests that need a desktop on the link: the mirror of
// lib/envelope.mjs with the roles swapped. The desktop learns the phone's exchange key from the
// first phone frame it opens, and can seal nothing for the phone before.
import { randomBytes } from 'node:crypto';
import { canonical, decode as b64decode, encode as b64encode } from '../../lib/base64url.mjs';
import { ed25519Sign, ed25519Verify, gcmOpen, gcmSeal } from '../../lib/crypto.mjs';
import { MAX_ENVELOPE, MIN_ENVELOPE, aadText, signatureText } from '../../lib/envelope.mjs';
import { typeInfo } from '../../lib/event-types.mjs';
import { createEvent, decodeEvent, encodeEvent, randomId } from '../../lib/events.mjs';
import { fail } from '../../lib/fields.mjs';
import { linkKey, sessionHash, typeHash } from '../../lib/keys.mjs';
import { ENVELOPE_MAGIC } from '../../lib/labels.mjs';
import { createLinkEnd } from '../../lib/link-end.mjs';
import { openRelayLink } from '../../lib/relay-link.mjs';

const keyOf = (desktop, phone, routeId, phoneExchange) => linkKey({
  ownExchangeSecret: desktop.exchangeSecret,
  otherExchangeText: phoneExchange,
  routeId,
  desktopIdentityText: desktop.identityText,
  mobileIdentityText: phone.identityText,
  desktopExchangeText: desktop.exchangeText,
  mobileExchangeText: phoneExchange,
});

// desktop: identity() of the desktop; phone: { identityText, keyId, exchangeText }.
export function sealAsDesktop({ desktop, phone, routeId, sequence, ack, event }) {
  if (!typeInfo(event.type)?.desktopSends) fail('Remote event role is forbidden');
  if (!phone.exchangeText) fail('peer exchange key is not established');
  const nonce = randomBytes(12);
  const sHash = sessionHash(event.session_id);
  const tHash = typeHash(event.type);
  const aad = aadText(routeId, desktop.keyId, phone.keyId, desktop.identityText, phone.identityText, sHash, tHash, sequence);
  const sealed = gcmSeal(keyOf(desktop, phone, routeId, phone.exchangeText), nonce, Buffer.from(aad, 'utf8'), Buffer.from(encodeEvent(event), 'utf8'));
  const nonceText = b64encode(nonce);
  const signed = signatureText(routeId, desktop.identityText, phone.identityText, sequence, nonceText, desktop.exchangeText, sHash, tHash, sealed);
  const signature = ed25519Sign(desktop.identitySeed, Buffer.from(signed, 'utf8'));
  const envelope = Buffer.concat([ENVELOPE_MAGIC, canonical(desktop.exchangeText, 32), sHash, tHash, signature, sealed]);
  return { message_id: randomId(), sequence, ack, sent_at: Date.now(), nonce: nonceText, ciphertext: b64encode(envelope) };
}

export function openFromPhone({ desktop, phone, routeId, frame }) {
  const envelope = b64decode(frame.ciphertext);
  if (!envelope || envelope.length < MIN_ENVELOPE || envelope.length > MAX_ENVELOPE || !envelope.subarray(0, 4).equals(ENVELOPE_MAGIC)) fail('invalid Remote envelope');
  const senderExchange = b64encode(envelope.subarray(4, 36));
  if (phone.exchangeText && phone.exchangeText !== senderExchange) fail('Remote exchange key changed');
  const [sHash, tHash, signature, sealed] = [envelope.subarray(36, 52), envelope.subarray(52, 68), envelope.subarray(68, 132), envelope.subarray(132)];
  const signed = signatureText(routeId, phone.identityText, desktop.identityText, frame.sequence, frame.nonce, senderExchange, sHash, tHash, sealed);
  if (!ed25519Verify(canonical(phone.identityText, 32), Buffer.from(signed, 'utf8'), signature)) fail('Remote signature verification failed');
  const aad = aadText(routeId, phone.keyId, desktop.keyId, phone.identityText, desktop.identityText, sHash, tHash, frame.sequence);
  const plaintext = gcmOpen(keyOf(desktop, phone, routeId, senderExchange), canonical(frame.nonce, 12), Buffer.from(aad, 'utf8'), sealed);
  if (!plaintext) fail('Remote decryption failed');
  const event = decodeEvent(plaintext);
  if (!typeInfo(event.type).desktopAccepts) fail('Remote event role is forbidden');
  if (event.device_id !== phone.keyId) fail('Remote envelope binding mismatch');
  return { event, senderExchange };
}

// A desktop on the relay link, playing the same link rules as the phone.
// phone: { identityText, keyId } (its exchange key is learnt from its first frame).
export function connectDesktop({ desktop, phone, routeId, token, ...options }) {
  const peer = { identityText: phone.identityText, keyId: phone.keyId, exchangeText: null };
  const end = createLinkEnd({
    seal: (sequence, ack, event) => sealAsDesktop({ desktop, phone: peer, routeId, sequence, ack, event }),
    open: (frame) => {
      const { event, senderExchange } = openFromPhone({ desktop, phone: peer, routeId, frame });
      peer.exchangeText = senderExchange;
      return event;
    },
  });
  const link = openRelayLink({ ...options, routeId, role: 'desktop', token, identitySeed: desktop.identitySeed, end });
  link.send = (type, payload, sessionId = 'device') => link.queue(createEvent(desktop.keyId, sessionId, type, payload));
  return link;
}
