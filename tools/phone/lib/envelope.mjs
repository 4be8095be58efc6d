// The sealed envelope, from the phone's side: seal toward the desktop, open what it sent.
//   0 magic "TVR1" | 4 sender X25519 key (32) | 36 session hash (16) | 52 type hash (16)
//   68 Ed25519 signature (64) | 132 AES-256-GCM ciphertext and tag
import { randomBytes } from 'node:crypto';
import { canonical, decode as b64decode, encode as b64encode } from './base64url.mjs';
import { ed25519Sign, ed25519Verify, gcmOpen, gcmSeal } from './crypto.mjs';
import { typeInfo } from './event-types.mjs';
import { decodeEvent, encodeEvent, randomId } from './events.mjs';
import { fail, isWireInteger } from './fields.mjs';
import { checkCiphertextFrame } from './frames.mjs';
import { join } from './join.mjs';
import { linkKey, sessionHash, typeHash } from './keys.mjs';
import { AAD_LABEL, ENVELOPE_MAGIC, ENVELOPE_SIGNATURE_LABEL } from './labels.mjs';

export const MIN_ENVELOPE = 149;
export const MAX_ENVELOPE = 261120;

export function aadText(routeId, senderKeyId, recipientKeyId, senderIdentity, recipientIdentity, sHash, tHash, sequence) {
  return join([AAD_LABEL, routeId, senderKeyId, recipientKeyId, senderIdentity, recipientIdentity, b64encode(sHash), b64encode(tHash), String(sequence)]);
}

export function signatureText(routeId, senderIdentity, recipientIdentity, sequence, nonceText, senderExchange, sHash, tHash, sealed) {
  return join([ENVELOPE_SIGNATURE_LABEL, routeId, senderIdentity, recipientIdentity, String(sequence), nonceText, senderExchange, b64encode(sHash), b64encode(tHash), b64encode(sealed)]);
}

// phone: identity() of the phone; desktop: { identityText, exchangeText, keyId }.
export function sealAsPhone({ phone, desktop, routeId, sequence, ack, event, options }) {
  if (!(isWireInteger(sequence) && sequence >= 1 && isWireInteger(ack))) fail('invalid Remote sequence');
  if (!typeInfo(event.type)?.desktopAccepts) fail('Remote event role is forbidden');
  if (event.device_id !== phone.keyId) fail('Remote event sender mismatch');
  const nonce = randomBytes(12);
  const sHash = sessionHash(event.session_id);
  const tHash = typeHash(event.type);
  const key = linkKey({
    ownExchangeSecret: phone.exchangeSecret,
    otherExchangeText: desktop.exchangeText,
    routeId,
    desktopIdentityText: desktop.identityText,
    mobileIdentityText: phone.identityText,
    desktopExchangeText: desktop.exchangeText,
    mobileExchangeText: phone.exchangeText,
  });
  const aad = aadText(routeId, phone.keyId, desktop.keyId, phone.identityText, desktop.identityText, sHash, tHash, sequence);
  const plaintext = Buffer.from(encodeEvent(event, options), 'utf8');
  const sealed = gcmSeal(key, nonce, Buffer.from(aad, 'utf8'), plaintext);
  const nonceText = b64encode(nonce);
  const signed = signatureText(routeId, phone.identityText, desktop.identityText, sequence, nonceText, phone.exchangeText, sHash, tHash, sealed);
  const signature = ed25519Sign(phone.identitySeed, Buffer.from(signed, 'utf8'));
  const envelope = Buffer.concat([ENVELOPE_MAGIC, canonical(phone.exchangeText, 32), sHash, tHash, signature, sealed]);
  return { message_id: randomId(), sequence, ack, sent_at: Date.now(), nonce: nonceText, ciphertext: b64encode(envelope) };
}

// desktop.exchangeText may be absent until the first envelope; then any key is taken.
export function openFromDesktop({ phone, desktop, routeId, frame, options }) {
  checkCiphertextFrame(frame);
  const nonce = canonical(frame.nonce, 12);
  if (!nonce) fail('invalid Relay nonce');
  const envelope = b64decode(frame.ciphertext);
  if (!envelope) fail('invalid Remote envelope');
  if (envelope.length < MIN_ENVELOPE || envelope.length > MAX_ENVELOPE || !envelope.subarray(0, 4).equals(ENVELOPE_MAGIC)) {
    fail('invalid Remote envelope');
  }
  const senderExchange = b64encode(envelope.subarray(4, 36));
  if (desktop.exchangeText && desktop.exchangeText !== senderExchange) fail('Remote exchange key changed');
  const sHash = envelope.subarray(36, 52);
  const tHash = envelope.subarray(52, 68);
  const signature = envelope.subarray(68, 132);
  const sealed = envelope.subarray(132);
  const signed = signatureText(routeId, desktop.identityText, phone.identityText, frame.sequence, frame.nonce, senderExchange, sHash, tHash, sealed);
  const desktopIdentity = canonical(desktop.identityText, 32);
  if (!desktopIdentity) fail('invalid peer identity');
  if (!ed25519Verify(desktopIdentity, Buffer.from(signed, 'utf8'), signature)) fail('Remote signature verification failed');
  const key = linkKey({
    ownExchangeSecret: phone.exchangeSecret,
    otherExchangeText: senderExchange,
    routeId,
    desktopIdentityText: desktop.identityText,
    mobileIdentityText: phone.identityText,
    desktopExchangeText: senderExchange,
    mobileExchangeText: phone.exchangeText,
  });
  const aad = aadText(routeId, desktop.keyId, phone.keyId, desktop.identityText, phone.identityText, sHash, tHash, frame.sequence);
  const plaintext = gcmOpen(key, nonce, Buffer.from(aad, 'utf8'), sealed);
  if (!plaintext) fail('Remote decryption failed');
  const event = decodeEvent(plaintext, options);
  if (!typeInfo(event.type).desktopSends) fail('Remote event role is forbidden');
  if (event.device_id !== desktop.keyId || !sessionHash(event.session_id).equals(sHash) || !typeHash(event.type).equals(tHash)) {
    fail('Remote envelope binding mismatch');
  }
  return { event, senderExchange };
}
