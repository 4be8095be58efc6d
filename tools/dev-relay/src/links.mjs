// The relay's side of each route's link: the connection of each role, and per direction the next
// sequence expected from the sender and the frames taken but not yet acknowledged by the
// receiver. Frames reach the receiver in order, again on each new connection, until it
// acknowledges them (the `ack` of its ciphertext frames, or "relay.ack").
//
// A connection is { id, role, routeId, send(text), sendBinary(bytes), close(code|null), drop() }.
import { PING, PONG, acceptedFrame, errorFrame, presenceFrame, readDeviceFrame } from './link-frames.mjs';

const ROLES = ['desktop', 'mobile'];
const other = (role) => (role === 'desktop' ? 'mobile' : 'desktop');

const newDirection = () => ({ next: 1, queue: [], log: [], replays: [] });

export function createLinks({ now, faults }) {
  const links = new Map(); // route id -> { conns, from: { desktop, mobile } }

  const linkOf = (routeId) => {
    if (!links.has(routeId)) links.set(routeId, { conns: { desktop: null, mobile: null }, from: { desktop: newDirection(), mobile: newDirection() } });
    return links.get(routeId);
  };

  // Sends, to the receiver's connection, every frame of the sender's direction it has not had.
  function pump(link, sender) {
    const conn = link.conns[other(sender)];
    if (!conn || faults.active('hold_delivery', sender)) return;
    const queue = link.from[sender].queue;
    for (let progress = true; progress; ) {
      progress = false;
      for (const frame of queue) {
        if (frame.sentOn.has(conn.id)) continue;
        if (frame.skip === true) frame.skip = conn.id;
        if (frame.skip === conn.id) {
          frame.sentOn.add(conn.id);
          continue;
        }
        if (frame.after !== null) {
          frame.afterConn ??= conn.id;
          const next = queue.find((f) => f.sequence === frame.after);
          if (frame.afterConn === conn.id && !(next && next.sentOn.has(conn.id))) continue;
        }
        for (let n = frame.twice ? 2 : 1; n > 0; n -= 1) conn.send(frame.text);
        frame.deliveries += frame.twice ? 2 : 1;
        frame.twice = false;
        frame.sentOn.add(conn.id);
        progress = true;
      }
    }
  }

  // The receiver of the sender's direction has every frame up to `ack`.
  function acknowledge(link, sender, ack) {
    const direction = link.from[sender];
    for (const frame of direction.queue) if (frame.sequence <= ack) frame.acknowledged = true;
    direction.queue = direction.queue.filter((frame) => !frame.acknowledged);
  }

  // Switches that act on the connection itself at this occasion; true when one did.
  function connectionFaults(conn, occasion) {
    const error = faults.take('relay_error', conn.role, occasion);
    if (error) conn.send(errorFrame(error.code ?? 'relay_fault'));
    if (faults.take('not_a_frame', conn.role, occasion)) conn.send('not a frame');
    if (faults.take('binary', conn.role, occasion)) conn.sendBinary(Buffer.from([0, 1, 2, 3]));
    const close = faults.take('close', conn.role, occasion);
    if (close) conn.close(close.code === undefined ? 1000 : close.code);
    const drop = faults.take('drop', conn.role, occasion);
    if (drop && !close) conn.drop();
    return Boolean(error || close || drop);
  }

  function ciphertext(link, conn, frame, text) {
    if (connectionFaults(conn, 'frame')) return;
    const sender = conn.role;
    if (faults.take('drop_before_accept', sender, 'frame')) {
      conn.drop();
      return;
    }
    acknowledge(link, other(sender), frame.ack);
    const direction = link.from[sender];
    if (frame.sequence < direction.next) {
      const taken = direction.log.find((f) => f.sequence === frame.sequence);
      direction.replays.push({ sequence: frame.sequence, same_text: taken?.text === text, at: now() });
      conn.send(errorFrame('sequence_replay'));
      return;
    }
    if (frame.sequence > direction.next) {
      conn.send(errorFrame('sequence_gap'));
      return;
    }
    const taken = {
      sequence: frame.sequence,
      text,
      takenAt: now(),
      accepted: 0,
      deliveries: 0,
      acknowledged: false,
      sentOn: new Set(),
      skip: Boolean(faults.take('skip', sender, 'frame')),
      after: faults.take('reorder', sender, 'frame') ? frame.sequence + 1 : null,
      afterConn: null,
      twice: Boolean(faults.take('deliver_twice', sender, 'frame')),
    };
    direction.next += 1;
    direction.queue.push(taken);
    direction.log.push(taken);
    pump(link, sender);
    if (faults.take('drop_after_take', sender, 'frame')) {
      conn.drop();
      return;
    }
    if (faults.take('withhold_accept', sender, 'frame')) return;
    const wrong = faults.take('wrong_accept', sender, 'frame');
    const times = faults.take('accept_twice', sender, 'frame') ? 2 : 1;
    for (let n = 0; n < times; n += 1) conn.send(acceptedFrame(wrong ? frame.sequence + 1 : frame.sequence));
    taken.accepted += times;
  }

  function ping(conn) {
    if (connectionFaults(conn, 'ping')) return;
    if (faults.take('no_pong', conn.role, 'ping')) return;
    conn.send(faults.take('pong_trailing_blank', conn.role, 'ping') ? `${PONG} ` : PONG);
  }

  return {
    attach(conn) {
      const link = linkOf(conn.routeId);
      const replaced = link.conns[conn.role];
      link.conns[conn.role] = conn;
      // A newer connection of the same role takes the older one's place.
      if (replaced) replaced.close(1000);
      const peer = link.conns[other(conn.role)];
      conn.send(presenceFrame(other(conn.role), Boolean(peer), now()));
      if (peer && !replaced) peer.send(presenceFrame(conn.role, true, now()));
      if (connectionFaults(conn, 'connect')) return;
      pump(link, other(conn.role));
    },

    detach(conn) {
      const link = links.get(conn.routeId);
      if (link?.conns[conn.role] !== conn) return;
      link.conns[conn.role] = null;
      link.conns[other(conn.role)]?.send(presenceFrame(conn.role, false, now()));
    },

    // One message from a device; `text` is null for a binary message, which changes nothing.
    message(conn, text) {
      const link = links.get(conn.routeId);
      if (text === null || link?.conns[conn.role] !== conn) return;
      if (text === PING) return ping(conn);
      const frame = readDeviceFrame(text);
      if (frame.type === 'ack') acknowledge(link, other(conn.role), frame.ack);
      else if (frame.type === 'ciphertext') ciphertext(link, conn, frame, text);
      else conn.send(errorFrame('invalid_frame'));
    },

    // Switches changed: deliveries held back may go now.
    resume() {
      for (const link of links.values()) for (const role of ROLES) pump(link, role);
    },

    revoke(routeId) {
      const link = linkOf(routeId);
      for (const role of ROLES) link.conns[role]?.close(4003);
    },

    expire(routeId) {
      const link = linkOf(routeId);
      for (const role of ROLES) {
        link.from[role].queue = [];
        link.conns[role]?.send(errorFrame('route_history_expired'));
      }
    },

    // Each route's connections and frames, per direction (named by the sender's role).
    describe() {
      return [...links.entries()].map(([routeId, link]) => ({
        route_id: routeId,
        connected: { desktop: Boolean(link.conns.desktop), mobile: Boolean(link.conns.mobile) },
        from: Object.fromEntries(ROLES.map((role) => {
          const d = link.from[role];
          return [role, {
            next_sequence: d.next,
            frames: d.log.map((f) => ({ sequence: f.sequence, taken_at: f.takenAt, accepted: f.accepted, deliveries: f.deliveries, acknowledged: f.acknowledged })),
            replays: d.replays,
          }];
        })),
      }));
    },

    reset() {
      for (const link of links.values()) for (const role of ROLES) link.conns[role]?.drop();
      links.clear();
    },
  };
}
