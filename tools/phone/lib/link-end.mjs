// One end of a route's link, without the socket: the sequences both ways, the frames sealed and
// not yet released, and what to do with each text the relay sends. The phone plays it with its
// own sealing (connection.mjs); a test may play the desktop with another pair of seal and open.
//
// Going out, each event takes the next sequence and stays pending until the relay accepts it (or
// reports a replay of it, or the other side acknowledges it). One frame is in flight at a time; it
// is sealed when it first goes out, so it carries the ack of the last frame taken from the other
// side by then (an ack sealed at queueing could be stale and leave the other side waiting), and
// the first pending frame goes again, with the same text, on every new connection. Coming in, a frame must carry the next sequence: a lower one is a duplicate,
// acknowledged again and not handed up; a higher one is a gap, refused, and the connection is left
// so that the relay delivers again in order. Each event is handed up exactly once.
import { decodeFrame, encodeFrame } from './frames.mjs';

export const PING = 'tenvora.ping';
export const PONG = 'tenvora.pong';
// Relay errors after which the route is gone.
export const TERMINAL_CODES = new Set(['capability_revoked', 'route_history_expired']);

const COUNTERS = ['queued', 'sent', 'accepted', 'replays', 'received', 'duplicates', 'gaps', 'refused', 'pongs', 'relay_errors'];

// seal(sequence, ack, event) -> ciphertext frame body; open(frame) -> event. Both throw on failure.
// state: what state() gave earlier, to go on after a restart.
export function createLinkEnd({ seal, open, state = {} }) {
  const s = {
    nextSequence: state.nextSequence ?? 1,
    lastIncoming: state.lastIncoming ?? 0,
    lastPeerAck: state.lastPeerAck ?? 0,
    released: state.released ?? 0,
    pending: [...(state.pending ?? [])],
  };
  const counters = Object.fromEntries(COUNTERS.map((name) => [name, 0]));
  let inFlight = null;

  // frame: the sequence and ack of the frame whose event was handed up, if one was.
  const outcome = () => ({ send: [], events: [], notes: [], leave: null, terminal: null, frame: null });
  const ackText = () => encodeFrame({ type: 'relay.ack', ack: s.lastIncoming });

  function sendNext(out) {
    if (inFlight !== null || s.pending.length === 0) return;
    const first = s.pending[0];
    first.text ??= encodeFrame({ type: 'relay.ciphertext', frame: seal(first.sequence, s.lastIncoming, first.event) });
    inFlight = first.sequence;
    out.send.push(first.text);
    counters.sent += 1;
  }

  function release(upTo, out) {
    s.pending = s.pending.filter((p) => p.sequence > upTo);
    s.released = Math.max(s.released, upTo);
    if (inFlight !== null && inFlight <= upTo) inFlight = null;
    sendNext(out);
  }

  function ciphertext(frame, out) {
    if (frame.sequence <= s.lastIncoming) {
      counters.duplicates += 1;
      out.notes.push({ duplicate: { sequence: frame.sequence } });
      out.send.push(ackText());
      return;
    }
    if (frame.sequence !== s.lastIncoming + 1) {
      counters.gaps += 1;
      out.notes.push({ gap: { sequence: frame.sequence, expected: s.lastIncoming + 1 } });
      out.leave = 'sequence_gap';
      return;
    }
    let event;
    try {
      if (frame.ack < s.lastPeerAck || frame.ack >= s.nextSequence) throw new Error('invalid Remote peer ACK');
      event = open(frame);
    } catch (err) {
      counters.refused += 1;
      out.notes.push({ refused: { sequence: frame.sequence, error: err.message } });
      out.leave = 'refused';
      return;
    }
    s.lastIncoming = frame.sequence;
    s.lastPeerAck = frame.ack;
    counters.received += 1;
    out.events.push(event);
    out.frame = { sequence: frame.sequence, ack: frame.ack };
    release(frame.ack, out);
    out.send.push(ackText());
  }

  function relayFrame(frame, out) {
    switch (frame.type) {
      case 'relay.ciphertext':
        return ciphertext(frame.frame, out);
      case 'relay.accepted':
        if (frame.sequence <= s.released) return undefined;
        if (frame.sequence !== inFlight) {
          out.leave = `unexpected acceptance of ${frame.sequence}`;
          return undefined;
        }
        counters.accepted += 1;
        out.notes.push({ accepted: { sequence: frame.sequence } });
        return release(frame.sequence, out);
      case 'relay.error':
        if (frame.code === 'sequence_replay' && inFlight !== null) {
          counters.replays += 1;
          out.notes.push({ replay: { sequence: inFlight } });
          return release(inFlight, out);
        }
        counters.relay_errors += 1;
        out.notes.push({ relay_error: { code: frame.code } });
        if (TERMINAL_CODES.has(frame.code)) out.terminal = frame.code;
        else out.leave = `relay_error:${frame.code}`;
        return undefined;
      case 'relay.presence':
        out.notes.push({ presence: { role: frame.role, online: frame.online } });
        return undefined;
      default:
        return undefined;
    }
  }

  return {
    // Queues the event after everything queued before it. -> its sequence. An event that cannot
    // be sealed now is refused at once.
    queue(event) {
      const sequence = s.nextSequence;
      encodeFrame({ type: 'relay.ciphertext', frame: seal(sequence, s.lastIncoming, event) });
      s.pending.push({ sequence, event, text: null });
      s.nextSequence += 1;
      counters.queued += 1;
      return sequence;
    },
    // What to send on a new connection: what the relay should know we have, then the first
    // pending frame again.
    connected() {
      inFlight = null;
      const out = outcome();
      if (s.lastIncoming > 0) out.send.push(ackText());
      sendNext(out);
      return out;
    },
    // What to send now that something was queued.
    flush() {
      const out = outcome();
      sendNext(out);
      return out;
    },
    // One text from the relay.
    receive(text) {
      const out = outcome();
      if (text === PONG) {
        counters.pongs += 1;
        return out;
      }
      let frame;
      try {
        frame = decodeFrame(text);
      } catch (err) {
        out.leave = `invalid_relay_frame: ${err.message}`;
        return out;
      }
      relayFrame(frame, out);
      return out;
    },
    counters: () => ({ ...counters, pending: s.pending.length }),
    state: () => ({ ...s, pending: s.pending.map((p) => ({ ...p })) }),
  };
}
