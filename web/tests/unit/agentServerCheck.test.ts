import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import * as api from '../../src/api';
import { AGENT_SERVER_CHECKED } from '../../src/api/agentServerCheck';
import { fakeFetch, setGlobals } from './fakeFetch';
import { FakeSocket, installFakeSocket } from './fakeSocket';

const TOKEN = 'd'.repeat(64);
const PROBED = { __FENNIMOR_HTTP__: 'http://127.0.0.1:4555', __FENNIMOR_WS__: 'ws://127.0.0.1:4555' };
const NOWHERE = { __FENNIMOR_HTTP__: 'http://127.0.0.1:0', __FENNIMOR_WS__: 'ws://127.0.0.1:0' };

// What the shell runs in a loaded page once the check has ended: the settled globals, then the event.
function shellSays(state: 'confirmed' | 'failed', globals: Record<string, string> = {}) {
  setGlobals({ ...globals, __TENVORA_AGENT_SERVER__: state });
  window.dispatchEvent(new CustomEvent(AGENT_SERVER_CHECKED));
}

const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

// Everything the page opens to the agent server, of each kind: requests with and without a body, a
// conversation's socket with a message sent before it exists, the global event socket.
function useTheAgentServer() {
  const answers = Promise.all([api.getHealth(), api.getSessions(), api.setOnboarded(true)]);
  const onOpen = vi.fn();
  const session = new api.Session('s1', '/w', 'code', { onEvent: () => undefined, onOpen });
  session.userMessage('early');
  const stopEvents = api.connectEvents(() => undefined);
  return { answers, session, onOpen, stopEvents };
}

let calls: ReturnType<typeof fakeFetch>;
beforeEach(() => {
  calls = fakeFetch(() => '{"sessions":[]}');
  installFakeSocket();
  setGlobals({ ...PROBED, __FENNIMOR_API_TOKEN__: TOKEN, __TENVORA_AGENT_SERVER__: 'confirming' });
});
afterEach(() => {
  // A wait a test left unanswered ends here, not in the next test.
  shellSays('confirmed');
  setGlobals({
    __FENNIMOR_HTTP__: undefined,
    __FENNIMOR_WS__: undefined,
    __FENNIMOR_API_TOKEN__: undefined,
    __TENVORA_AGENT_SERVER__: undefined,
  });
  vi.unstubAllGlobals();
});

describe('the agent server while the shell confirms its listener', () => {
  it('is sent nothing until the listener is confirmed, then everything, with the token', async () => {
    const { answers, session, onOpen, stopEvents } = useTheAgentServer();
    await settle();
    // An event that does not end the check (the state is still confirming) changes nothing.
    window.dispatchEvent(new CustomEvent(AGENT_SERVER_CHECKED));
    await settle();
    expect(calls).toEqual([]);
    expect(FakeSocket.all).toEqual([]);

    shellSays('confirmed');
    await answers;
    expect(calls.map((c) => [c.method, c.url, c.headers['x-quillomast-token']])).toEqual([
      ['GET', 'http://127.0.0.1:4555/v1/health', TOKEN],
      ['GET', 'http://127.0.0.1:4555/v1/sessions', TOKEN],
      ['POST', 'http://127.0.0.1:4555/v1/settings/onboarded', TOKEN],
    ]);
    expect(FakeSocket.all.map((s) => [s.url, s.protocols])).toEqual([
      ['ws://127.0.0.1:4555/ws/session/s1?workspace=%2Fw&agent=code', ['quillomast', TOKEN]],
      ['ws://127.0.0.1:4555/ws/events', ['quillomast', TOKEN]],
    ]);
    // The message written while waiting goes out once the conversation's socket opens.
    FakeSocket.all[0].open();
    expect(onOpen).toHaveBeenCalledTimes(1);
    expect(FakeSocket.all[0].sent.map((t) => JSON.parse(t).text)).toEqual(['early']);
    session.close();
    stopEvents();

    // Once confirmed nothing waits: a request goes out in the same turn.
    void api.getHealth();
    expect(calls).toHaveLength(4);
  });

  it('after a failed start, reaches only the port where nothing answers, never the probed one', async () => {
    const { answers, stopEvents } = useTheAgentServer();
    await settle();
    shellSays('failed', NOWHERE);
    await answers;
    const reached = [...calls.map((c) => c.url), ...FakeSocket.all.map((s) => s.url)];
    expect(reached).toHaveLength(5);
    for (const url of reached) expect(url).toMatch(/^(http|ws):\/\/127\.0\.0\.1:0\//);
    stopEvents();
  });

  it('opens no socket that was closed or stopped while it waited', async () => {
    const session = new api.Session('s1', '', 'fennim', { onEvent: () => undefined });
    const stopEvents = api.connectEvents(() => undefined);
    session.close();
    stopEvents();
    expect(session.approve('once')).toBe(false);
    shellSays('confirmed');
    await settle();
    expect(FakeSocket.all).toEqual([]);
  });

  it('outside the shell, where no check is under way, waits for nothing', () => {
    setGlobals({ __TENVORA_AGENT_SERVER__: undefined });
    const { stopEvents } = useTheAgentServer();
    expect(calls.map((c) => c.url)).toEqual([
      'http://127.0.0.1:4555/v1/health',
      'http://127.0.0.1:4555/v1/sessions',
      'http://127.0.0.1:4555/v1/settings/onboarded',
    ]);
    expect(FakeSocket.all).toHaveLength(2);
    stopEvents();
  });
});
