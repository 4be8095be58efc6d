// What the relay gives a device's connection leaves in the order given. Each message waits
//   - its `link.delay`, decided once it is next in line (the delay queues messages one after another),
//   - until `link.latency` after it was given (messages in flight overlap, as on a network),
//   - while the connection is blackholed,
//   - for the bytes the message before it took at the `link.bandwidth` rate.
// The switches are read again whenever the set changes, so a set replaced sends what it held.
import { WebSocket } from 'ws';
import { clock, runAt } from './deadline.mjs';

// The bytes of one message on the wire: the payload plus the header of an unmasked frame.
const frameBytes = (n) => n + (n < 126 ? 2 : n < 65536 ? 4 : 10);

export function createOutbox(ws, role, faults) {
  const queue = []; // { act, bytes, at, delayUntil }
  let cancel = null;
  let scheduled = false;
  let blocked = false;
  let pacedUntil = 0;
  let done = false;

  const stopWaiting = () => {
    cancel?.();
    cancel = null;
  };

  function pump() {
    stopWaiting();
    scheduled = false;
    while (!done && !blocked && queue.length) {
      const message = queue[0];
      const now = clock();
      message.delayUntil ??= now + (faults.active('delay', role)?.ms ?? 0);
      const latency = faults.options('latency', role)?.ms ?? 0;
      const rate = faults.options('bandwidth', role)?.bytes_per_second;
      const due = Math.max(message.delayUntil, message.at + latency, rate ? pacedUntil : 0);
      if (due > now) {
        cancel = runAt(due, pump);
        return;
      }
      queue.shift();
      if (latency > 0) faults.acted('latency');
      if (rate) {
        faults.acted('bandwidth');
        pacedUntil = now + (message.bytes * 1000) / rate;
      }
      if (ws.readyState === WebSocket.OPEN) message.act();
    }
  }

  return {
    // `act` runs in its turn, after the caller's code (as the promise chain before it did).
    give(act, payloadBytes) {
      if (done) return;
      queue.push({ act, bytes: payloadBytes === null ? 0 : frameBytes(payloadBytes), at: clock(), delayUntil: undefined });
      if (scheduled || cancel || blocked) return;
      scheduled = true;
      queueMicrotask(pump);
    },
    block() {
      blocked = true;
      stopWaiting();
    },
    unblock() {
      blocked = false;
      pump();
    },
    // The switches changed: waits may be shorter or gone.
    wake: () => pump(),
    dispose() {
      done = true;
      queue.length = 0;
      stopWaiting();
    },
  };
}
