// Both implementations against each other: a disagreement is a bug on one side.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import { canonical, encode } from '../../lib/base64url.mjs';
import { EVENT_TYPES } from '../../lib/event-types.mjs';
import { encodeEvent, decodeEvent } from '../../lib/events.mjs';
import { openFromDesktop, sealAsPhone } from '../../lib/envelope.mjs';
import { decodeFrame, encodeFrame } from '../../lib/frames.mjs';
import { keyId, linkKey, sessionHash, typeHash } from '../../lib/keys.mjs';
import { identityFromTexts } from '../../lib/peer.mjs';
import { relayAuthText, signRelayRequest, verifyRelayHeaders } from '../../lib/auth.mjs';
import { DESKTOP_SEEDS, PHONE_SEEDS, ROUTE_ID, eventOf } from '../fixtures.mjs';
import { desktop } from './harness.mjs';

const phone = identityFromTexts(PHONE_SEEDS.identity_seed, PHONE_SEEDS.exchange_secret);
const desk = identityFromTexts(DESKTOP_SEEDS.identity_seed, DESKTOP_SEEDS.exchange_secret);
const deskView = { identityText: desk.identityText, exchangeText: desk.exchangeText, keyId: desk.keyId };
const deviceRecord = (withExchange = true) => ({
  route_id: ROUTE_ID,
  peer_identity_public_key: phone.identityText,
  peer_key_id: phone.keyId,
  ...(withExchange ? { peer_exchange_public_key: phone.exchangeText } : {}),
});
const sendable = EVENT_TYPES.filter((t) => t.desktopSends).map((t) => t.type);
const receivable = EVENT_TYPES.filter((t) => t.desktopAccepts).map((t) => t.type);

describe('keys and hashes', () => {
  test('both sides derive the same public keys, key id, hashes and link key', () => {
    const sessions = ['', 'device', 'S-main', 'Upper-lower_9'];
    const requests = sessions.map((session_id, i) => ({
      op: 'derive', ...DESKTOP_SEEDS, route_id: ROUTE_ID, peer_exchange: phone.exchangeText,
      mobile_identity: phone.identityText, session_id, type: EVENT_TYPES[i * 7].type,
    }));
    const answers = desktop(requests);
    answers.forEach((a, i) => {
      assert.equal(a.identity_public, desk.identityText);
      assert.equal(a.exchange_public, desk.exchangeText);
      assert.equal(a.key_id, desk.keyId);
      assert.equal(a.session_hash, encode(sessionHash(sessions[i])));
      assert.equal(a.type_hash, encode(typeHash(requests[i].type)));
      // The phone derives from its own secret and the desktop's public key.
      const phoneKey = linkKey({ ownExchangeSecret: phone.exchangeSecret, otherExchangeText: desk.exchangeText, routeId: ROUTE_ID,
        desktopIdentityText: desk.identityText, mobileIdentityText: phone.identityText, desktopExchangeText: desk.exchangeText, mobileExchangeText: phone.exchangeText });
      assert.equal(a.link_key, encode(phoneKey));
    });
  });

  test('both sides refuse the same non-canonical or low-order peer exchange keys', () => {
    const order8 = Buffer.from('e0eb7a7c3b41b8ae1656e3faf19fc46ada098deb9c32b1fd866205165f49b800', 'hex');
    const bad = [desk.exchangeText + '=', encode(Buffer.alloc(32)), encode(order8)];
    const answers = desktop(bad.map((peer_exchange) => ({ op: 'derive', ...DESKTOP_SEEDS, route_id: ROUTE_ID, peer_exchange, mobile_identity: phone.identityText, session_id: 's', type: 't' })));
    bad.forEach((text, i) => {
      assert.equal(answers[i].link_key, 'invalid peer exchange key', text);
      assert.throws(() => linkKey({ ownExchangeSecret: phone.exchangeSecret, otherExchangeText: text }), /invalid peer exchange key/, text);
    });
  });
});

describe('event text', () => {
  test('all 32 types: the desktop reads the phone text and writes the same bytes', () => {
    const events = EVENT_TYPES.map((t) => eventOf(t.type, phone.keyId));
    const answers = desktop(events.map((e) => ({ op: 'reencode', event: encodeEvent(e) })));
    answers.forEach((a, i) => assert.equal(a.event, encodeEvent(events[i]), EVENT_TYPES[i].type));
  });

  test('decode errors agree on a table of malformed events', () => {
    const base = encodeEvent(eventOf('task.cancel', phone.keyId));
    const texts = [
      '', '[]', '{"v":2,"type":"x"}', '{"v":-0,"type":"task.cancel"}', '{"v":1}',
      base.replace('"task.cancel"', '"Task.Cancel"'), base.replace('}', ',"content":"x"}'),
      base.replace('"task_id":"T1"', '"task_id":"T 1"'), base.replace('"created_at":1765400000000', '"created_at":9007199254740992'),
      base.replace('"created_at":1765400000000', '"created_at":1.0'), base.replace('{', '{"task_id":"dup",'),
      ' \n' + base + '\t', base + 'x', base.replace('"v":1', '"v":1.0'),
    ];
    const answers = desktop(texts.map((event) => ({ op: 'reencode', event })));
    texts.forEach((text, i) => {
      let mine;
      try {
        mine = encodeEvent(decodeEvent(text));
      } catch (err) {
        mine = err.message;
      }
      assert.equal(answers[i].event ?? answers[i].error, mine, text);
    });
  });
});

describe('sealed envelopes', () => {
  test('desktop seals every sendable type and the phone opens the same event', () => {
    const events = sendable.map((type) => eventOf(type, desk.keyId));
    const answers = desktop(events.map((e, i) => ({ op: 'seal', ...DESKTOP_SEEDS, device: deviceRecord(), sequence: i + 1, ack: 3, event: encodeEvent(e) })));
    answers.forEach((a, i) => {
      assert.ok(a.frame, a.error);
      const decoded = decodeFrame(a.frame);
      assert.equal(decoded.frame.sequence, i + 1);
      const { event, senderExchange } = openFromDesktop({ phone, desktop: deskView, routeId: ROUTE_ID, frame: decoded.frame });
      assert.deepEqual(event, events[i]);
      assert.equal(senderExchange, desk.exchangeText);
    });
  });

  test('phone seals every receivable type and the desktop opens the same event', () => {
    const events = receivable.map((type) => eventOf(type, phone.keyId, 'phone-session'));
    const frames = events.map((event, i) => encodeFrame({ type: 'relay.ciphertext', frame: sealAsPhone({ phone, desktop: deskView, routeId: ROUTE_ID, sequence: 100 + i, ack: 7, event }) }));
    for (const withExchange of [true, false]) {
      const answers = desktop(frames.map((frame) => ({ op: 'open', ...DESKTOP_SEEDS, device: deviceRecord(withExchange), frame })));
      answers.forEach((a, i) => {
        assert.equal(a.error, undefined, receivable[i]);
        assert.equal(a.event, encodeEvent(events[i]));
        assert.equal(a.sender_exchange, phone.exchangeText);
      });
    }
  });

  test('each side refuses to seal types of the other side', () => {
    const [a] = desktop([{ op: 'seal', ...DESKTOP_SEEDS, device: deviceRecord(), sequence: 1, ack: 0, event: encodeEvent(eventOf('task.create', desk.keyId)) }]);
    assert.equal(a.error, 'Remote event role is forbidden');
    assert.throws(() => sealAsPhone({ phone, desktop: deskView, routeId: ROUTE_ID, sequence: 1, ack: 0, event: eventOf('message.delta', phone.keyId) }), /Remote event role is forbidden/);
  });

  test('tampering with a phone frame on the way', () => {
    const sealed = () => sealAsPhone({ phone, desktop: deskView, routeId: ROUTE_ID, sequence: 9, ack: 2, event: eventOf('question.responded', phone.keyId) });
    const flip = (frame, offset) => {
      const bytes = canonical(frame.ciphertext, Buffer.from(frame.ciphertext, 'base64url').length);
      bytes[offset] ^= 0x80;
      return { ...frame, ciphertext: encode(bytes) };
    };
    const cases = [
      ['message id', (f) => ({ ...f, message_id: encode(Buffer.alloc(16, 3)) }), true, undefined],
      ['ack', (f) => ({ ...f, ack: 1234 }), true, undefined],
      ['sent at', (f) => ({ ...f, sent_at: 0 }), true, undefined],
      ['sequence', (f) => ({ ...f, sequence: 10 }), true, 'Remote signature verification failed'],
      ['nonce', (f) => ({ ...f, nonce: encode(Buffer.alloc(12, 1)) }), true, 'Remote signature verification failed'],
      ['exchange key, none stored', (f) => flip(f, 20), false, 'Remote signature verification failed'],
      ['exchange key, stored', (f) => flip(f, 20), true, 'Remote exchange key changed'],
      ['session hash', (f) => flip(f, 40), true, 'Remote signature verification failed'],
      ['type hash', (f) => flip(f, 55), true, 'Remote signature verification failed'],
      ['signature', (f) => flip(f, 90), true, 'Remote signature verification failed'],
      ['ciphertext', (f) => flip(f, 140), true, 'Remote signature verification failed'],
    ];
    const answers = desktop(cases.map(([, change, withExchange]) => ({
      op: 'open', ...DESKTOP_SEEDS, device: deviceRecord(withExchange), frame: encodeFrame({ type: 'relay.ciphertext', frame: change(sealed()) }),
    })));
    cases.forEach(([name, , , expected], i) => assert.equal(answers[i].error, expected, name));
  });

  test('an envelope for another route or another phone does not open', () => {
    const frame = encodeFrame({ type: 'relay.ciphertext', frame: sealAsPhone({ phone, desktop: deskView, routeId: ROUTE_ID, sequence: 1, ack: 0, event: eventOf('task.cancel', phone.keyId) }) });
    const otherRoute = { ...deviceRecord(), route_id: encode(Buffer.alloc(32, 1)) };
    const stranger = identityFromTexts(encode(Buffer.alloc(32, 9)), encode(Buffer.alloc(32, 8)));
    const otherPhone = { ...deviceRecord(false), peer_identity_public_key: stranger.identityText, peer_key_id: stranger.keyId };
    const answers = desktop([
      { op: 'open', ...DESKTOP_SEEDS, device: otherRoute, frame },
      { op: 'open', ...DESKTOP_SEEDS, device: otherPhone, frame },
    ]);
    assert.equal(answers[0].error, 'Remote signature verification failed');
    assert.equal(answers[1].error, 'Remote signature verification failed');
  });
});

describe('relay frames and signed headers', () => {
  test('frame decoding agrees on a table of texts', () => {
    const id = encode(Buffer.alloc(16, 4));
    const nonce = encode(Buffer.alloc(12, 5));
    const ct = encode(Buffer.alloc(16, 6));
    const cipher = (over) => JSON.stringify({ v: 1, type: 'relay.ciphertext', message_id: id, sequence: 1, ack: 0, sent_at: 5, nonce, ciphertext: ct, ...over });
    const texts = [
      cipher({}), cipher({ sequence: 0 }), cipher({ nonce: nonce + '==' }), cipher({ ciphertext: encode(Buffer.alloc(15)) }),
      cipher({ message_id: id.slice(0, -1) + 'B' }), cipher({ extra: 1 }), cipher({ v: 2 }),
      '{"v":1,"type":"relay.ack","ack":0}', '{"v":1,"type":"relay.ack","ack":-1}', '{"v":1,"type":"relay.ack","ack":1.5}',
      '{"v":1,"type":"relay.accepted","sequence":0}', '{"v":1,"type":"relay.error","code":"Bad"}', '{"v":1,"type":"relay.Error","code":"x"}',
      '{"v":1,"type":"relay.presence","role":"mobile","state":"online","at":9007199254740991}',
      '{"v":1,"type":"relay.presence","role":"mobile","state":"online","at":9007199254740992}',
      'null', '{"type":"relay.ack","ack":0}', ' {"v":1,"type":"relay.ack","ack":3,"ack":4} ',
    ];
    const answers = desktop(texts.map((frame) => ({ op: 'decode_frame', frame })));
    texts.forEach((text, i) => {
      let mine;
      try {
        const f = decodeFrame(text);
        mine = f.type === 'relay.ciphertext' ? 'ciphertext' : 'other';
      } catch (err) {
        mine = err.message;
      }
      const theirs = answers[i].error ?? (answers[i].frame ? 'ciphertext' : 'other');
      assert.equal(theirs, mine, text);
    });
  });

  test('signed relay headers verify on the phone side and match a phone-made signature', () => {
    const capability = encode(Buffer.alloc(32, 0x42));
    const body = Buffer.from('{"device_key_id":"x","route_id":"y"}');
    const [a, empty, bad] = desktop([
      { op: 'sign_headers', ...DESKTOP_SEEDS, method: 'POST', path: '/v1/devices/revoke', route_id: ROUTE_ID, role: 'desktop', body: encode(body), capability },
      { op: 'sign_headers', ...DESKTOP_SEEDS, method: 'GET', path: '/v1/connect', route_id: ROUTE_ID, role: 'desktop', body: '', capability },
      { op: 'sign_headers', ...DESKTOP_SEEDS, method: 'GET', path: '/v1/connect', route_id: ROUTE_ID + '=', role: 'desktop', body: '', capability },
    ]);
    assert.equal(bad.error, 'invalid Remote route');
    for (const [answer, method, path, payload] of [[a, 'POST', '/v1/devices/revoke', body], [empty, 'GET', '/v1/connect', Buffer.alloc(0)]]) {
      const headers = Object.fromEntries(answer.headers);
      assert.deepEqual(answer.headers.map(([n]) => n), ['authorization', 'x-tenvora-route-id', 'x-tenvora-role', 'x-tenvora-timestamp', 'x-tenvora-nonce', 'x-tenvora-signature']);
      assert.equal(headers.authorization, `Bearer ${capability}`);
      assert.ok(verifyRelayHeaders({ headers, method, path, body: payload, identityText: desk.identityText }));
      assert.ok(!verifyRelayHeaders({ headers, method, path: path + '/', body: payload, identityText: desk.identityText }));
      const mine = signRelayRequest({ seed: desk.identitySeed, method, path, routeId: ROUTE_ID, role: 'desktop', timestamp: headers['x-tenvora-timestamp'], nonce: headers['x-tenvora-nonce'], body: payload });
      assert.equal(headers['x-tenvora-signature'], mine);
      assert.ok(relayAuthText({ method, path, routeId: ROUTE_ID, role: 'desktop', timestamp: '1', nonce: 'n', body: payload }).split('\n').length === 8);
    }
  });
});
