// The link rules of one end, without a socket: a stand-in seal and open carry the event as plain
// JSON so that only the sequences, acknowledgements and releases are under test.
import assert from 'node:assert/strict';
import { randomBytes } from 'node:crypto';
import { test } from 'node:test';
import { encodeFrame } from '../../lib/frames.mjs';
import { createLinkEnd } from '../../lib/link-end.mjs';

const b64 = (bytes) => Buffer.from(bytes).toString('base64url');
const seal = (sequence, ack, event) => ({
  message_id: b64(randomBytes(16)), sequence, ack, sent_at: 0, nonce: b64(randomBytes(12)), ciphertext: b64(Buffer.from(JSON.stringify(event).padEnd(16))),
});
const open = (frame) => {
  const event = JSON.parse(Buffer.from(frame.ciphertext, 'base64url').toString('utf8'));
  if (event.poison) throw new Error('refused by the opener');
  return event;
};
const incoming = (sequence, ack, event = { n: sequence }) => encodeFrame({ type: 'relay.ciphertext', frame: seal(sequence, ack, event) });
const relay = (frame) => JSON.stringify({ v: 1, ...frame });
const sentSequences = (out) => out.send.map((t) => JSON.parse(t)).map((f) => (f.type === 'relay.ack' ? `ack ${f.ack}` : f.sequence));

test('one frame in flight: each acceptance or replay report releases it and sends the next', () => {
  const end = createLinkEnd({ seal, open });
  assert.deepEqual([1, 2, 3].map((n) => end.queue({ n })), [1, 2, 3]);
  const steps = [
    [() => end.connected(), [1], null],
    [() => end.flush(), [], null],
    [() => end.receive(relay({ type: 'relay.accepted', sequence: 1 })), [2], null],
    [() => end.receive(relay({ type: 'relay.accepted', sequence: 1 })), [], null],
    [() => end.receive(relay({ type: 'relay.error', code: 'sequence_replay' })), [3], null],
    [() => end.receive(relay({ type: 'relay.accepted', sequence: 5 })), [], 'unexpected acceptance of 5'],
  ];
  for (const [step, sent, leave] of steps) {
    const out = step();
    assert.deepEqual([sentSequences(out), out.leave], [sent, leave]);
  }
  assert.deepEqual(end.counters(), { ...end.counters(), queued: 3, sent: 3, accepted: 1, replays: 1, pending: 1 });
  // A new connection sends the first pending frame again, with the same text.
  const first = end.connected().send[0];
  assert.equal(end.connected().send[0], first);
  assert.equal(JSON.parse(first).sequence, 3);
});

test('incoming frames: taken once in order, duplicates acknowledged again, gaps and bad acks refused', () => {
  const end = createLinkEnd({ seal, open });
  end.queue({ n: 'mine' });
  end.connected();
  const cases = [
    ['the first frame', incoming(1, 0), { events: [1], sent: ['ack 1'] }],
    ['the same frame again', incoming(1, 0), { events: [], sent: ['ack 1'], note: 'duplicate' }],
    ['a frame beyond the next', incoming(3, 0), { events: [], sent: [], leave: 'sequence_gap', note: 'gap' }],
    ['an ack of a frame never sent', incoming(2, 2), { events: [], sent: [], leave: 'refused', note: 'refused' }],
    ['a frame the opener refuses', incoming(2, 0, { poison: true }), { events: [], sent: [], leave: 'refused', note: 'refused' }],
    ['the next frame, acknowledging ours', incoming(2, 1), { events: [2], sent: ['ack 2'] }],
    ['an ack going back', incoming(3, 0), { events: [], sent: [], leave: 'refused', note: 'refused' }],
  ];
  for (const [what, text, expected] of cases) {
    const out = end.receive(text);
    assert.deepEqual(out.events.map((e) => e.n), expected.events, what);
    assert.deepEqual(sentSequences(out), expected.sent, what);
    assert.equal(out.leave, expected.leave ?? null, what);
    assert.deepEqual(out.notes.map((n) => Object.keys(n)[0]), expected.note ? [expected.note] : [], what);
  }
  assert.deepEqual(end.state().pending, [], 'the peer\'s ack released our frame');
  const counters = end.counters();
  assert.deepEqual([counters.received, counters.duplicates, counters.gaps, counters.refused], [2, 1, 1, 3]);
});

test('a peer acknowledgement releases every frame up to it and the next goes out', () => {
  const end = createLinkEnd({ seal, open });
  for (let n = 1; n <= 5; n += 1) end.queue({ n });
  assert.deepEqual(sentSequences(end.connected()), [1]);
  assert.deepEqual(sentSequences(end.receive(incoming(1, 3))), [4, 'ack 1']);
  assert.deepEqual(end.state().pending.map((p) => p.sequence), [4, 5]);
  // After a reconnect the end says what it has, then sends its first pending frame again.
  assert.deepEqual(sentSequences(end.connected()), ['ack 1', 4]);
});

test('what the relay says for itself: heartbeat replies, presence, errors that end the route or the connection', () => {
  const cases = [
    ['tenvora.pong', {}],
    ['tenvora.pong ', { leave: /^invalid_relay_frame/ }],
    ['not json', { leave: /^invalid_relay_frame/ }],
    [relay({ type: 'relay.presence', role: 'desktop', state: 'online', at: 5 }), { note: { presence: { role: 'desktop', online: true } } }],
    [relay({ type: 'relay.error', code: 'capability_revoked' }), { terminal: 'capability_revoked' }],
    [relay({ type: 'relay.error', code: 'route_history_expired' }), { terminal: 'route_history_expired' }],
    [relay({ type: 'relay.error', code: 'sequence_gap' }), { leave: /^relay_error:sequence_gap$/ }],
    [relay({ type: 'relay.error', code: 'sequence_replay' }), { leave: /^relay_error:sequence_replay$/ }],
    [relay({ type: 'relay.ack', ack: 3 }), {}],
  ];
  for (const [text, expected] of cases) {
    const end = createLinkEnd({ seal, open });
    const out = end.receive(text);
    assert.equal(out.terminal, expected.terminal ?? null, text);
    if (expected.leave) assert.match(out.leave, expected.leave, text);
    else assert.equal(out.leave, null, text);
    if (expected.note) assert.deepEqual(out.notes, [expected.note], text);
  }
});

test('a saved state goes on where it stopped', () => {
  const end = createLinkEnd({ seal, open });
  end.queue({ n: 1 });
  end.queue({ n: 2 });
  end.connected();
  end.receive(relay({ type: 'relay.accepted', sequence: 1 }));
  end.receive(incoming(1, 1));
  const again = createLinkEnd({ seal, open, state: JSON.parse(JSON.stringify(end.state())) });
  assert.deepEqual(sentSequences(again.connected()), ['ack 1', 2]);
  assert.equal(again.queue({ n: 3 }), 3);
  assert.deepEqual(again.receive(incoming(1, 0)).notes, [{ duplicate: { sequence: 1 } }]);
});

test('a frame carries the ack of what was taken by the time it first goes out, and keeps its text', () => {
  const end = createLinkEnd({ seal, open });
  end.queue({ n: 1 });
  end.queue({ n: 2 });
  const ackOf = (out) => JSON.parse(out.send.find((t) => t.includes('relay.ciphertext'))).ack;
  assert.equal(ackOf(end.connected()), 0);
  end.receive(incoming(1, 0));
  end.receive(incoming(2, 0));
  const next = end.receive(relay({ type: 'relay.accepted', sequence: 1 }));
  assert.equal(ackOf(next), 2);
  assert.equal(end.connected().send.find((t) => t.includes('relay.ciphertext')), next.send[0]);
});

test('an event that cannot be sealed is refused when queued, and takes no sequence', () => {
  let ready = false;
  const end = createLinkEnd({ seal: (...args) => (ready ? seal(...args) : assert.fail('not yet')), open });
  assert.throws(() => end.queue({ n: 1 }), /not yet/);
  ready = true;
  assert.equal(end.queue({ n: 1 }), 1);
});
