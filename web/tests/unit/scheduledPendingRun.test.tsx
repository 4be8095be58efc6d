import { act, cleanup, renderHook } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { usePendingRun } from '../../src/scheduled/usePendingRun';
import { fakeFetch, setGlobals } from './fakeFetch';

const RUN = {
  ok: true,
  run_id: 'run_9',
  session_id: '__run__a_run_9',
  workspace: '/w',
  agent: 'fennim',
  prompt: 'Do the brief',
};

beforeEach(() => setGlobals({ __FENNIMOR_HTTP__: 'http://h', __FENNIMOR_API_TOKEN__: '' }));
afterEach(() => {
  cleanup();
  vi.unstubAllGlobals();
});

function setUp(answer: object | Error = RUN) {
  const calls = fakeFetch(() => (answer instanceof Error ? answer : JSON.stringify(answer)));
  const send = vi.fn();
  const openSession = vi.fn();
  const hook = renderHook(
    (props: { sessionId: string; connected: boolean }) => usePendingRun({ ...props, send, openSession }),
    {
      initialProps: { sessionId: 's-old', connected: true },
    },
  );
  return { calls, send, openSession, hook };
}

describe('usePendingRun', () => {
  it('sends the prompt once the run conversation opened, once, and finalizes after its first turn', async () => {
    const { calls, send, openSession, hook } = setUp();
    await act(async () => hook.result.current.runNow('a', 'Brief'));
    expect(openSession).toHaveBeenCalledWith('__run__a_run_9', '/w', 'fennim');
    // The first render after the switch still carries the old socket's state.
    hook.rerender({ sessionId: '__run__a_run_9', connected: true });
    expect(send).not.toHaveBeenCalled();
    expect(hook.result.current.runTask).toEqual({ id: 'a', title: 'Brief' });
    hook.rerender({ sessionId: '__run__a_run_9', connected: false });
    hook.rerender({ sessionId: '__run__a_run_9', connected: true });
    hook.rerender({ sessionId: '__run__a_run_9', connected: false });
    hook.rerender({ sessionId: '__run__a_run_9', connected: true });
    expect(send.mock.calls).toEqual([['Do the brief']]);
    act(() => hook.result.current.turnDone());
    act(() => hook.result.current.turnDone());
    const finals = calls.filter((c) => c.url.includes('/finalize'));
    expect(finals.map((c) => [c.method, c.url])).toEqual([['POST', 'http://h/v1/automations/a/runs/run_9/finalize']]);
  });

  it('does not finalize on a turn of another conversation', async () => {
    const { calls, hook } = setUp();
    await act(async () => hook.result.current.runNow('a', 'Brief'));
    hook.rerender({ sessionId: '__run__a_run_9', connected: false });
    hook.rerender({ sessionId: '__run__a_run_9', connected: true });
    hook.rerender({ sessionId: 's-other', connected: true });
    act(() => hook.result.current.turnDone());
    expect(calls.some((c) => c.url.includes('/finalize'))).toBe(false);
    expect(hook.result.current.runTask).toBeNull();
  });

  it('does nothing further when the run is refused or fails', async () => {
    for (const answer of [{ ok: false, error: 'no' }, new Error('down')]) {
      const { send, openSession, hook } = setUp(answer);
      await act(async () => hook.result.current.runNow('a', 'Brief'));
      expect(openSession).not.toHaveBeenCalled();
      expect(send).not.toHaveBeenCalled();
      cleanup();
    }
  });

  it('opens a past run with its context but without a prompt', () => {
    const { send, openSession, hook } = setUp();
    act(() => hook.result.current.openRun('__run__a_run_1', '', 'fennim', { id: 'a', title: 'Brief' }));
    expect(openSession).toHaveBeenCalledWith('__run__a_run_1', null, 'fennim');
    hook.rerender({ sessionId: '__run__a_run_1', connected: false });
    hook.rerender({ sessionId: '__run__a_run_1', connected: true });
    expect(send).not.toHaveBeenCalled();
    expect(hook.result.current.runTask).toEqual({ id: 'a', title: 'Brief' });
  });
});
