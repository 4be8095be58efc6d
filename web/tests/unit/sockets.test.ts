import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { Session, sessionSocketUrl } from '../../src/api/session';
import { connectEvents } from '../../src/api/eventSocket';
import { setGlobals } from './fakeFetch';
import { FakeSocket, installFakeSocket } from './fakeSocket';

const TOKEN = 'c'.repeat(64);

beforeEach(() => {
  installFakeSocket();
  setGlobals({ __FENNIMOR_WS__: 'ws://127.0.0.1:4555', __FENNIMOR_API_TOKEN__: TOKEN });
});
afterEach(() => {
  vi.unstubAllGlobals();
  vi.useRealTimers();
  setGlobals({ __FENNIMOR_WS__: undefined, __FENNIMOR_API_TOKEN__: undefined });
});

const handlers = () => ({ onEvent: vi.fn(), onOpen: vi.fn(), onClose: vi.fn() });
const sentJson = (s: FakeSocket) => s.sent.map((t) => JSON.parse(t));

describe('Session', () => {
  it('opens the encoded session URL offering the token', () => {
    new Session('a/b?c#d%', '/w x', 'code', handlers());
    const socket = FakeSocket.all[0];
    expect(socket.url).toBe('ws://127.0.0.1:4555/ws/session/a%2Fb%3Fc%23d%25?workspace=%2Fw%20x&agent=code');
    expect(socket.protocols).toEqual(['quillomast', TOKEN]);
  });

  it('offers no subprotocol without a token', () => {
    setGlobals({ __FENNIMOR_API_TOKEN__: '' });
    new Session('s1', '', 'fennim', handlers());
    expect(FakeSocket.all[0].protocols).toBeUndefined();
  });

  it('flushes the outbox in order before onOpen and drops what is sent after close', () => {
    const h = handlers();
    const order: string[] = [];
    h.onOpen.mockImplementation(() => order.push(`open after ${FakeSocket.all[0].sent.length}`));
    const session = new Session('s1', '', 'fennim', h);
    session.userMessage('one');
    session.interrupt();
    const socket = FakeSocket.all[0];
    expect(socket.sent).toEqual([]);
    socket.open();
    session.retry();
    expect(sentJson(socket).map((m) => m.type)).toEqual(['user_message', 'interrupt', 'retry']);
    expect(order).toEqual(['open after 2']);
    socket.readyState = FakeSocket.CLOSED;
    session.setMode('auto');
    expect(socket.sent).toHaveLength(3);
  });

  it('says whether an answer went out: queued or sent is true, a closed socket false', () => {
    const session = new Session('s1', '', 'fennim', handlers());
    const socket = FakeSocket.all[0];
    expect(session.approve('once')).toBe(true);
    socket.open();
    expect(session.respondPlan(true)).toBe(true);
    socket.drop();
    expect([
      session.approve('once'),
      session.respondDirectory(true, '/a'),
      session.respondPlan(false),
      session.respondQuestion('x'),
    ]).toEqual([false, false, false, false]);
    expect(sentJson(socket).map((m) => m.type)).toEqual(['approval', 'plan_response']);
  });

  it('parses messages, reads a missing data as empty and drops non-JSON', () => {
    const h = handlers();
    new Session('s1', '', 'fennim', h);
    const socket = FakeSocket.all[0];
    socket.receive('{"type":"turn_done"}');
    socket.receive('not json');
    socket.receive('{"type":"assistant_delta","data":{"text":"hi"}}');
    expect(h.onEvent.mock.calls.map((c) => c[0])).toEqual([
      { type: 'turn_done', data: {} },
      { type: 'assistant_delta', data: { text: 'hi' } },
    ]);
  });

  it('close never calls onClose; a server close does', () => {
    const a = handlers();
    const session = new Session('s1', '', 'fennim', a);
    session.close();
    FakeSocket.all[0].onclose?.();
    expect(a.onClose).not.toHaveBeenCalled();
    const b = handlers();
    new Session('s2', '', 'fennim', b);
    FakeSocket.all[1].drop();
    expect(b.onClose).toHaveBeenCalledTimes(1);
  });

  it.each([
    ['userMessage bare', (s: Session) => s.userMessage('hi', []), { type: 'user_message', text: 'hi' }],
    [
      'userMessage full',
      (s: Session) => s.userMessage('hi', [{ name: 'a' }], 'm1', 'sk'),
      { type: 'user_message', text: 'hi', model: 'm1', attachments: [{ name: 'a' }], skill: 'sk' },
    ],
    ['approve', (s: Session) => s.approve('allow_once'), { type: 'approval', decision: 'allow_once' }],
    [
      'respondDirectory denied',
      (s: Session) => s.respondDirectory(false),
      { type: 'directory_response', granted: false, writable: false },
    ],
    [
      'respondDirectory granted',
      (s: Session) => s.respondDirectory(true, '/d', true),
      { type: 'directory_response', granted: true, path: '/d', writable: true },
    ],
    [
      'respondPlan',
      (s: Session) => s.respondPlan(false, undefined, 'shorter'),
      { type: 'plan_response', approved: false, feedback: 'shorter' },
    ],
    [
      'respondPlan auto',
      (s: Session) => s.respondPlan(true, 'auto'),
      { type: 'plan_response', approved: true, mode: 'auto' },
    ],
    ['respondQuestion', (s: Session) => s.respondQuestion(['a']), { type: 'question_response', answer: ['a'] }],
    ['setModel', (s: Session) => s.setModel('m2'), { type: 'set_model', model: 'm2' }],
  ])('%s', (_name, act, expected) => {
    const session = new Session('s1', '', 'fennim', handlers());
    FakeSocket.all[0].open();
    act(session);
    const [text] = FakeSocket.all[0].sent;
    expect(JSON.parse(text)).toEqual(expected);
    expect(Object.keys(JSON.parse(text))[0]).toBe('type');
  });

  it('builds the URL from the current base', () => {
    expect(sessionSocketUrl('s', '', 'chat')).toBe('ws://127.0.0.1:4555/ws/session/s?workspace=&agent=chat');
  });
});

describe('connectEvents', () => {
  it('reopens 5 s after every close until stopped and survives bad messages', () => {
    vi.useFakeTimers();
    const seen: unknown[] = [];
    const stop = connectEvents((m) => {
      if (m.type === 'boom') throw new Error('handler failure');
      seen.push(m);
    });
    expect(FakeSocket.all).toHaveLength(1);
    expect(FakeSocket.all[0].url).toBe('ws://127.0.0.1:4555/ws/events');
    expect(FakeSocket.all[0].protocols).toEqual(['quillomast', TOKEN]);
    FakeSocket.all[0].receive('garbage');
    FakeSocket.all[0].receive('{"type":"boom"}');
    FakeSocket.all[0].receive('{"type":"automation_run_started","data":{}}');
    expect(seen).toEqual([{ type: 'automation_run_started', data: {} }]);

    for (let round = 1; round <= 3; round++) {
      FakeSocket.all[round - 1].drop();
      vi.advanceTimersByTime(4999);
      expect(FakeSocket.all).toHaveLength(round);
      vi.advanceTimersByTime(1);
      expect(FakeSocket.all).toHaveLength(round + 1);
    }
    FakeSocket.all[3].drop();
    stop();
    vi.advanceTimersByTime(60_000);
    expect(FakeSocket.all).toHaveLength(4);
  });

  it('stop closes the open socket without scheduling a reopen', () => {
    vi.useFakeTimers();
    const stop = connectEvents(() => undefined, 100);
    stop();
    expect(FakeSocket.all[0].readyState).toBe(FakeSocket.CLOSED);
    vi.advanceTimersByTime(1000);
    expect(FakeSocket.all).toHaveLength(1);
  });
});
