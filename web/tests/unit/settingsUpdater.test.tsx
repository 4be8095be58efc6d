import { act, cleanup, renderHook } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { useUpdater, type UpdaterTiming } from '../../src/settings/useUpdater';
import { installFakeShell, removeFakeShell, settle } from './settingsFakeShell';

const TIMING: UpdaterTiming = { firstCheckMs: 1500, intervalMs: 60_000, feedbackMs: 400 };
let shell: ReturnType<typeof installFakeShell>;

beforeEach(() => {
  vi.useFakeTimers();
  shell = installFakeShell();
});
afterEach(() => {
  cleanup();
  removeFakeShell();
  vi.useRealTimers();
});

const mount = () => renderHook(() => useUpdater(TIMING));
const run = async (ms: number) =>
  act(async () => {
    vi.advanceTimersByTime(ms);
    await settle();
  });
const manual = async (hook: ReturnType<typeof mount>) =>
  act(async () => {
    await hook.result.current.checkNow();
    await settle();
  });

describe('automatic checks', () => {
  it('checks after the first delay, then on every interval, and stops when unmounted', async () => {
    shell.answer('check_for_update', { value: null });
    const hook = mount();
    await run(TIMING.firstCheckMs - 1);
    expect(shell.named('check_for_update')).toHaveLength(0);
    await run(1);
    expect(shell.named('check_for_update')).toHaveLength(1);
    await run(TIMING.intervalMs);
    expect(shell.named('check_for_update')).toHaveLength(2);
    expect(hook.result.current.feedback).toBeNull();
    hook.unmount();
    await run(TIMING.intervalMs * 3);
    expect(shell.named('check_for_update')).toHaveLength(2);
  });

  it('downloads a found update at once: downloading, then ready', async () => {
    shell.answer('check_for_update', { value: { version: '2.0.0', notes: 'n' } });
    shell.answer('download_update', { hold: true });
    const hook = mount();
    await run(TIMING.firstCheckMs);
    expect(hook.result.current.update).toEqual({ version: '2.0.0', notes: 'n' });
    expect(hook.result.current.phase).toBe('downloading');
    await act(async () => {
      shell.release('download_update', { value: null });
      await settle();
    });
    expect(hook.result.current.phase).toBe('ready');
  });

  it('falls back to installing by itself when the download fails, and install calls the shell', async () => {
    shell.answer('check_for_update', { value: { version: '2.0.0', notes: '' } });
    shell.answer('download_update', { error: 'Download request failed with status: 500' });
    shell.answer('install_update', { error: 'signature mismatch' });
    const hook = mount();
    await run(TIMING.firstCheckMs);
    expect(hook.result.current.phase).toBe('fallback');
    await act(async () => {
      hook.result.current.install();
      await settle();
    });
    expect(shell.named('install_update')).toHaveLength(1);
    expect(hook.result.current.phase).toBe('installError');
  });

  it('starts only one download when two checks answer the same version', async () => {
    shell.answer('check_for_update', { value: { version: '2.0.0', notes: '' } });
    shell.answer('download_update', { value: null });
    const hook = mount();
    await run(TIMING.firstCheckMs);
    await manual(hook);
    await run(TIMING.intervalMs);
    expect(shell.named('check_for_update')).toHaveLength(3);
    expect(shell.named('download_update')).toHaveLength(1);
  });
});

describe('manual checks and feedback', () => {
  const CASES: Array<[string, { value: unknown } | { error: unknown }, string]> = [
    ['no update gives "latest"', { value: null }, 'latest'],
    ['a failed check gives "checkError"', { error: 'Relay is unreachable' }, 'checkError'],
  ];
  for (const [name, reply, feedback] of CASES) {
    it(`${name}, cleared after its time`, async () => {
      shell.answer('check_for_update', reply);
      const hook = mount();
      await manual(hook);
      expect(hook.result.current.feedback).toBe(feedback);
      expect(hook.result.current.checking).toBe(false);
      await run(TIMING.feedbackMs - 1);
      expect(hook.result.current.feedback).toBe(feedback);
      await run(1);
      expect(hook.result.current.feedback).toBeNull();
    });
  }

  it('an automatic check never shows feedback', async () => {
    shell.answer('check_for_update', { error: 'offline' });
    const hook = mount();
    await run(TIMING.firstCheckMs);
    expect(shell.named('check_for_update')).toHaveLength(1);
    expect(hook.result.current.feedback).toBeNull();
  });

  it('a manual check during an automatic one joins it: no second call, no feedback', async () => {
    shell.answer('check_for_update', { hold: true });
    const hook = mount();
    await run(TIMING.firstCheckMs);
    expect(hook.result.current.checking).toBe(true);
    let joined: Promise<void> | undefined;
    act(() => void (joined = hook.result.current.checkNow()));
    await act(async () => {
      shell.release('check_for_update', { value: null });
      await joined;
      await settle();
    });
    expect(shell.named('check_for_update')).toHaveLength(1);
    expect(hook.result.current.feedback).toBeNull();
    expect(hook.result.current.checking).toBe(false);
  });

  it('does nothing outside the desktop shell', async () => {
    removeFakeShell();
    const hook = mount();
    await run(TIMING.firstCheckMs + TIMING.intervalMs);
    await manual(hook);
    expect(shell.calls).toHaveLength(0);
    expect(hook.result.current.feedback).toBeNull();
  });
});

describe('dismiss', () => {
  it('hides the version from automatic checks until a manual check downloads it again', async () => {
    shell.answer('check_for_update', { value: { version: '2.0.0', notes: '' } });
    shell.answer('download_update', { value: null });
    shell.answer('clear_pending_update', { error: 'ignored' });
    const hook = mount();
    await run(TIMING.firstCheckMs);
    expect(hook.result.current.phase).toBe('ready');
    await act(async () => {
      hook.result.current.dismiss();
      await settle();
    });
    expect(hook.result.current.update).toBeNull();
    expect(hook.result.current.phase).toBe('idle');
    expect(shell.named('clear_pending_update')).toHaveLength(1);
    await run(TIMING.intervalMs);
    expect(shell.named('check_for_update')).toHaveLength(2);
    expect(hook.result.current.update).toBeNull();
    await manual(hook);
    expect(hook.result.current.update?.version).toBe('2.0.0');
    expect(shell.named('download_update')).toHaveLength(2);
  });

  it('a newer version is shown even after another was dismissed', async () => {
    shell.queue(
      'check_for_update',
      { value: { version: '2.0.0', notes: '' } },
      { value: { version: '2.1.0', notes: '' } },
    );
    shell.answer('download_update', { value: null });
    shell.answer('clear_pending_update', { value: null });
    const hook = mount();
    await run(TIMING.firstCheckMs);
    act(() => hook.result.current.dismiss());
    await run(TIMING.intervalMs);
    expect(hook.result.current.update?.version).toBe('2.1.0');
  });

  it('a download that finishes after dismiss changes nothing', async () => {
    shell.answer('check_for_update', { value: { version: '2.0.0', notes: '' } });
    shell.answer('download_update', { hold: true });
    shell.answer('clear_pending_update', { value: null });
    const hook = mount();
    await run(TIMING.firstCheckMs);
    act(() => hook.result.current.dismiss());
    await act(async () => {
      shell.release('download_update', { value: null });
      await settle();
    });
    expect(hook.result.current.phase).toBe('idle');
  });
});
