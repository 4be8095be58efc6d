import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { clientMessages } from '../../src/api/session';
import { SessionLink, type LinkStatus, type LinkTiming } from '../../src/api/sessionLink';
import { setGlobals } from './fakeFetch';
import { FakeSocket, installFakeSocket } from './fakeSocket';

const TIMING: LinkTiming = { firstDelayMs: 1000, maxDelayMs: 15000, attempts: 6 };

beforeEach(() => {
  vi.useFakeTimers();
  installFakeSocket();
  setGlobals({ __FENNIMOR_WS__: 'ws://127.0.0.1:4555', __FENNIMOR_API_TOKEN__: 't' });
});
afterEach(() => {
  vi.unstubAllGlobals();
  vi.useRealTimers();
  setGlobals({ __FENNIMOR_WS__: undefined, __FENNIMOR_API_TOKEN__: undefined });
});

const sockets = () => FakeSocket.all;
const last = () => FakeSocket.all[FakeSocket.all.length - 1];
const wire = () => FakeSocket.all.flatMap((s) => s.sent.map((t) => JSON.parse(t)));

function open(reopen?: () => Promise<unknown> | void) {
  const statuses: LinkStatus[] = [];
  const delivered: string[] = [];
  const unsent: string[] = [];
  const events: unknown[] = [];
  const link = new SessionLink(
    's1',
    '/w',
    'fennim',
    {
      onEvent: (m) => events.push(m),
      onStatus: (s) => statuses.push(s),
      onReopen: reopen,
      onDelivered: (ids) => delivered.push(...ids),
      onUnsent: (ids) => unsent.push(...ids),
    },
    TIMING,
  );
  return { link, statuses, delivered, unsent, events };
}

describe('SessionLink without failures', () => {
  it('sends exactly what a bare session would: queued before the open in order, then at once', () => {
    const { link, statuses, delivered } = open();
    expect(link.send(clientMessages.userMessage('one', [], 'm'), { id: 'a', whenIdle: true })).toBe('queued');
    expect(link.send(clientMessages.interrupt())).toBe('queued');
    expect(last().sent).toEqual([]);
    last().open();
    expect(link.send(clientMessages.setMode('auto'))).toBe('sent');
    expect(wire()).toEqual([
      { type: 'user_message', text: 'one', model: 'm' },
      { type: 'interrupt' },
      { type: 'set_mode', mode: 'auto' },
    ]);
    expect(delivered).toEqual(['a']);
    expect(statuses).toEqual([{ kind: 'connecting', attempt: 0, afterLoss: false }, { kind: 'open' }]);
    expect(sockets()).toHaveLength(1);
  });

  it('passes every server message on', () => {
    const { events } = open();
    last().open();
    last().receive('{"type":"turn_start","data":{"input":"hi"}}');
    expect(events).toEqual([{ type: 'turn_start', data: { input: 'hi' } }]);
  });
});

describe('SessionLink after a loss', () => {
  it('reconnects with a doubling, capped pause and gives up after the last attempt', () => {
    const { statuses } = open();
    last().open();
    const pauses: number[] = [];
    for (let attempt = 1; attempt <= 6; attempt++) {
      const before = sockets().length;
      last().drop();
      const waiting = statuses[statuses.length - 1];
      expect(waiting).toMatchObject({ kind: 'waiting', attempt });
      const pause = (waiting as { delayMs: number }).delayMs;
      pauses.push(pause);
      vi.advanceTimersByTime(pause - 1);
      expect(sockets()).toHaveLength(before);
      vi.advanceTimersByTime(1);
      expect(sockets()).toHaveLength(before + 1);
      expect(statuses[statuses.length - 1]).toEqual({ kind: 'connecting', attempt, afterLoss: true });
    }
    expect(pauses).toEqual([1000, 2000, 4000, 8000, 15000, 15000]);
    last().drop();
    expect(statuses[statuses.length - 1]).toEqual({ kind: 'offline' });
    vi.advanceTimersByTime(60_000);
    expect(sockets()).toHaveLength(7);
  });

  it('keeps what is sent meanwhile and sends it once, in order, after catching up', async () => {
    let caughtUp!: () => void;
    const reopen = vi.fn(() => new Promise<void>((resolve) => (caughtUp = resolve)));
    const { link, delivered, statuses } = open(reopen);
    last().open();
    link.send(clientMessages.userMessage('before', []));
    last().drop();
    expect(link.send(clientMessages.userMessage('first', []), { id: 'a', whenIdle: true })).toBe('queued');
    expect(link.send(clientMessages.respondQuestion('yes'), { id: 'b' })).toBe('queued');
    vi.advanceTimersByTime(1000);
    expect(link.send(clientMessages.userMessage('second', []), { id: 'c', whenIdle: true })).toBe('queued');
    last().open();
    expect(reopen).toHaveBeenCalledTimes(1);
    expect(statuses[statuses.length - 1]).toEqual({ kind: 'syncing' });
    expect(last().sent).toEqual([]);
    caughtUp();
    await vi.waitFor(() => expect(last().sent).toHaveLength(3));
    expect(wire().map((m) => m.text ?? m.answer)).toEqual(['before', 'first', 'yes', 'second']);
    expect(delivered).toEqual(['a', 'b', 'c']);
    expect(statuses[statuses.length - 1]).toEqual({ kind: 'open' });
  });

  it('sends the queue even when catching up fails', async () => {
    const { link } = open(() => Promise.reject(new Error('history unavailable')));
    last().open();
    last().drop();
    link.send(clientMessages.userMessage('kept', []), { id: 'a' });
    vi.advanceTimersByTime(1000);
    last().open();
    await vi.waitFor(() => expect(last().sent).toHaveLength(1));
  });

  it('reports what it held as unsent when it gives up, and a new send starts a new round', async () => {
    const { link, unsent, delivered, statuses } = open(() => undefined);
    last().open();
    last().drop();
    link.send(clientMessages.userMessage('lost', []), { id: 'a', whenIdle: true });
    link.send(clientMessages.setModel('m2'));
    for (const pause of [1000, 2000, 4000, 8000, 15000, 15000]) {
      vi.advanceTimersByTime(pause);
      last().drop();
    }
    expect(unsent).toEqual(['a']);
    expect(statuses[statuses.length - 1]).toEqual({ kind: 'offline' });
    const count = sockets().length;
    expect(link.send(clientMessages.userMessage('lost', []), { id: 'a2', whenIdle: true })).toBe('queued');
    expect(sockets()).toHaveLength(count + 1);
    // A new round after a loss still says so: the page keeps taking messages meanwhile.
    expect(statuses[statuses.length - 1]).toEqual({ kind: 'connecting', attempt: 0, afterLoss: true });
    last().open();
    await vi.waitFor(() => expect(delivered).toEqual(['a2']));
    expect(
      wire()
        .filter((m) => m.type === 'user_message')
        .map((m) => m.text),
    ).toEqual(['lost']);
    expect(wire().some((m) => m.type === 'set_model')).toBe(false);
  });

  it('retries the first connection too, and does not catch up before it ever opened', () => {
    const reopen = vi.fn();
    const { link, delivered } = open(reopen);
    link.send(clientMessages.userMessage('early', []), { id: 'a' });
    last().drop();
    vi.advanceTimersByTime(1000);
    last().open();
    expect(reopen).not.toHaveBeenCalled();
    expect(delivered).toEqual(['a']);
  });

  it('reconnects at once when asked while waiting', () => {
    const { link } = open();
    last().open();
    last().drop();
    link.reconnectNow();
    expect(sockets()).toHaveLength(2);
    vi.advanceTimersByTime(60_000);
    expect(sockets()).toHaveLength(2);
  });

  it('keeps a message the closing socket refused', async () => {
    const { link } = open(() => undefined);
    last().open();
    last().readyState = FakeSocket.CLOSING;
    expect(link.send(clientMessages.userMessage('late', []), { id: 'a' })).toBe('queued');
    last().drop();
    vi.advanceTimersByTime(1000);
    last().open();
    await vi.waitFor(() => expect(last().sent.map((t) => JSON.parse(t).text)).toEqual(['late']));
  });

  it('stops for good when closed: no handler runs and no new socket opens', () => {
    const { link, statuses } = open();
    last().open();
    last().drop();
    const seen = statuses.length;
    link.close();
    vi.advanceTimersByTime(60_000);
    expect(sockets()).toHaveLength(1);
    expect(statuses).toHaveLength(seen);
  });
});

describe('SessionLink while a turn runs', () => {
  it('holds a new message until the turn is over; answers and interrupts pass it', () => {
    const { link, delivered } = open();
    last().open();
    link.setBusy(true);
    expect(link.send(clientMessages.userMessage('next', []), { id: 'a', whenIdle: true })).toBe('queued');
    expect(link.send(clientMessages.interrupt())).toBe('sent');
    expect(link.send(clientMessages.approve('once'), { id: 'b' })).toBe('sent');
    expect(wire().map((m) => m.type)).toEqual(['interrupt', 'approval']);
    link.setBusy(false);
    expect(wire().map((m) => m.type)).toEqual(['interrupt', 'approval', 'user_message']);
    expect(delivered).toEqual(['b', 'a']);
  });
});
