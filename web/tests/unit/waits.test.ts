import { afterEach, describe, expect, it, vi } from 'vitest';
import { waitForCloudSignIn } from '../../src/api/cloud';
import { waitForHealth } from '../../src/app/bootSequence';
import { fakeFetch, setGlobals } from './fakeFetch';

afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
});

describe('waitForHealth', () => {
  it('tries 41 times 500 ms apart and gives up with null', async () => {
    const waits: number[] = [];
    const health = vi.fn().mockRejectedValue(new Error('down'));
    const result = await waitForHealth(health, { attempts: 41, intervalMs: 500 }, async (ms) => void waits.push(ms));
    expect(result).toBeNull();
    expect(health).toHaveBeenCalledTimes(41);
    expect(waits).toEqual(Array(40).fill(500));
  });

  it('gives up after the first failure when the shell says its agent server never started', async () => {
    const waits: number[] = [];
    const health = vi.fn().mockRejectedValue(new Error('down'));
    setGlobals({ __TENVORA_AGENT_SERVER__: 'failed' });
    let result;
    try {
      result = await waitForHealth(health, { attempts: 41, intervalMs: 500 }, async (ms) => void waits.push(ms));
    } finally {
      delete (window as any).__TENVORA_AGENT_SERVER__;
    }
    expect(result).toBeNull();
    expect(health).toHaveBeenCalledTimes(1);
    expect(waits).toEqual([]);
  });

  it('answers with the record once the server answers', async () => {
    const health = vi
      .fn()
      .mockRejectedValueOnce(new Error('1'))
      .mockRejectedValueOnce(new Error('2'))
      .mockRejectedValueOnce(new Error('3'))
      .mockResolvedValue({ model: 'm' });
    await expect(waitForHealth(health, undefined, async () => undefined)).resolves.toEqual({ model: 'm' });
    expect(health).toHaveBeenCalledTimes(4);
  });
});

describe('waitForCloudSignIn', () => {
  it('gives up with null after the 90th poll, 40 fast then slow', async () => {
    vi.useFakeTimers();
    setGlobals({ __FENNIMOR_HTTP__: 'http://h', __FENNIMOR_API_TOKEN__: '' });
    const calls = fakeFetch(() => '{"signed_in":false}');
    const done = vi.fn();
    waitForCloudSignIn(done);
    await vi.advanceTimersByTimeAsync(500 * 40);
    expect(calls).toHaveLength(40);
    await vi.advanceTimersByTimeAsync(2000 * 50 - 1);
    expect(done).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(1);
    expect(calls).toHaveLength(90);
    expect(done).toHaveBeenCalledWith(null);
    await vi.advanceTimersByTimeAsync(10_000);
    expect(calls).toHaveLength(90);
  });

  it('calls back with the status once signed in; a failed poll counts as not signed in', async () => {
    vi.useFakeTimers();
    setGlobals({ __FENNIMOR_HTTP__: 'http://h', __FENNIMOR_API_TOKEN__: '' });
    let n = 0;
    fakeFetch(() =>
      ++n === 1 ? new Error('offline') : n === 2 ? '{"signed_in":false}' : '{"signed_in":true,"account":"a"}',
    );
    const done = vi.fn();
    waitForCloudSignIn(done);
    await vi.advanceTimersByTimeAsync(1500);
    expect(done).toHaveBeenCalledWith({ signed_in: true, account: 'a' });
  });

  it('never calls back once cancelled', async () => {
    vi.useFakeTimers();
    setGlobals({ __FENNIMOR_HTTP__: 'http://h', __FENNIMOR_API_TOKEN__: '' });
    fakeFetch(() => '{"signed_in":true}');
    const done = vi.fn();
    const cancel = waitForCloudSignIn(done);
    cancel();
    await vi.advanceTimersByTimeAsync(5000);
    expect(done).not.toHaveBeenCalled();
  });
});
