// The network between each device and the relay, as the `link.*` shaping switches make it:
// latency and bandwidth on every connection of a role, a stall or a blackhole on the
// connections open when the set is made. Each connection here is the one `links.mjs` speaks
// through: { id, role, routeId, send(text), sendBinary(bytes), close(code|null), drop() }.
import { clock, runAt } from './deadline.mjs';
import { createOutbox } from './link-outbox.mjs';
import { readGate } from './read-gate.mjs';

// Messages from the device reach the relay `link.latency` after they arrived, in order.
function createInbox(role, faults, deliver) {
  const queue = []; // { text, at }
  let cancel = null;
  const stopWaiting = () => {
    cancel?.();
    cancel = null;
  };
  function pump() {
    stopWaiting();
    while (queue.length) {
      const latency = faults.options('latency', role)?.ms ?? 0;
      const due = queue[0].at + latency;
      if (due > clock()) {
        cancel = runAt(due, pump);
        return;
      }
      if (latency > 0) faults.acted('latency');
      deliver(queue.shift().text);
    }
  }
  return {
    take(text) {
      // Without latency a message is handled as it arrives, as it always was.
      if (!queue.length && !(faults.options('latency', role)?.ms > 0)) return deliver(text);
      queue.push({ text, at: clock() });
      if (!cancel) pump();
    },
    wake: () => pump(),
    // The connection is gone: what it sent before is handled now, nothing waits on.
    flush() {
      stopWaiting();
      while (queue.length) deliver(queue.shift().text);
    },
  };
}

// Reading the device's socket: paused after each chunk for its time at the bandwidth rate, and
// while a stall or a blackhole holds it.
function createReader(socket, role, faults) {
  const gate = readGate(socket);
  const cancels = new Map(); // reason -> cancels the hold's end
  let done = false;
  const end = (reason) => {
    cancels.get(reason)?.();
    cancels.delete(reason);
    gate.release(reason);
  };
  // Holds reading for `ms` (until ended when absent), then `onEnd`.
  const hold = (reason, ms, onEnd = () => end(reason)) => {
    cancels.get(reason)?.();
    cancels.delete(reason);
    gate.hold(reason);
    if (ms !== undefined && ms !== null) cancels.set(reason, runAt(clock() + ms, onEnd));
  };
  socket.on('data', (chunk) => {
    const rate = faults.options('bandwidth', role)?.bytes_per_second;
    if (done || !rate) return;
    faults.acted('bandwidth');
    hold('bandwidth', (chunk.length * 1000) / rate);
  });
  return {
    hold,
    end,
    // A bandwidth pause ends at once when the set no longer limits this side.
    wake() {
      if (cancels.has('bandwidth') && !faults.options('bandwidth', role)) end('bandwidth');
    },
    dispose() {
      done = true;
      for (const cancel of cancels.values()) cancel();
      cancels.clear();
    },
  };
}

export function createShaping(faults) {
  const live = new Set();

  // -> the connection; `message(text)` gets each message (null for a binary one), `closed()` the end.
  function connection(ws, socket, { id, role, routeId }, { message, closed }) {
    const outbox = createOutbox(ws, role, faults);
    const inbox = createInbox(role, faults, message);
    const reader = createReader(socket, role, faults);

    const endBlackhole = () => {
      reader.end('blackhole');
      outbox.unblock();
    };
    const shaped = {
      // The holds of a set end when the set is replaced, whatever the new set holds.
      endHolds() {
        reader.end('stall');
        endBlackhole();
      },
      startHolds() {
        const stall = faults.options('stall', role);
        if (stall) {
          faults.acted('stall');
          reader.hold('stall', stall.ms);
        }
        const blackhole = faults.options('blackhole', role);
        if (blackhole) {
          faults.acted('blackhole');
          outbox.block();
          reader.hold('blackhole', blackhole.ms, endBlackhole);
        }
      },
      wake() {
        reader.wake();
        outbox.wake();
        inbox.wake();
      },
    };
    live.add(shaped);

    // A cut waits for the writes before it to reach the kernel (destroying the socket would
    // discard them); meanwhile nothing more is handled or sent.
    let writing = 0;
    let cutting = false;
    const written = () => {
      writing -= 1;
      if (cutting && writing === 0) ws.terminate();
    };
    const write = (data, binary) => {
      if (cutting) return;
      writing += 1;
      ws.send(data, { binary }, written);
    };
    const cut = () => {
      if (cutting) return;
      cutting = true;
      if (writing === 0) ws.terminate();
    };

    ws.on('message', (data, isBinary) => {
      if (!cutting) inbox.take(isBinary ? null : data.toString('utf8'));
    });
    ws.on('close', () => {
      live.delete(shaped);
      inbox.flush();
      outbox.dispose();
      reader.dispose();
      closed();
    });

    return {
      id,
      role,
      routeId,
      send: (text) => outbox.give(() => write(text, false), Buffer.byteLength(text)),
      sendBinary: (bytes) => outbox.give(() => write(bytes, true), bytes.length),
      close: (code) => outbox.give(() => {
        if (cutting) return;
        if (code === null) ws.close();
        else ws.close(code);
        // The relay is done with the connection: it reads again so the close handshake can end.
        reader.end('stall');
      }, null),
      drop: () => outbox.give(cut, null),
    };
  }

  return {
    connection,
    // The set was replaced (or reset): stalls and blackholes end, held messages go out, reading
    // resumes; then the new set's stalls and blackholes take the connections open now.
    faultsChanged() {
      for (const shaped of live) shaped.endHolds();
      for (const shaped of live) shaped.startHolds();
      for (const shaped of live) shaped.wake();
    },
  };
}
