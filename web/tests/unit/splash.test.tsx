import { act, cleanup, renderHook } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { useSplashReleased } from '../../src/app/useSplash';

afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

interface Props {
  booting: boolean;
  connected: boolean;
  folderChoice: boolean;
  gaveUp: boolean;
}

const START: Props = { booting: true, connected: false, folderChoice: false, gaveUp: false };
const BOOTED: Props = { ...START, booting: false };

function mount(initial: Props) {
  vi.useFakeTimers();
  return renderHook((p: Props) => useSplashReleased(p.booting, p.connected, p.folderChoice, p.gaveUp, 1500), {
    initialProps: initial,
  });
}

describe('the start-up splash', () => {
  it.each([
    ['while booting, even with the session connected', false, { ...START, connected: true }],
    ['booted and connected', true, { ...BOOTED, connected: true }],
    ['booted with a folder to choose', true, { ...BOOTED, folderChoice: true }],
    ['booted after the health checks gave up', true, { ...BOOTED, gaveUp: true }],
    ['booted, the session not yet connected', false, BOOTED],
  ])('%s: released at once %s', (_name, released, props) => {
    expect(mount(props).result.current).toBe(released);
  });

  it('leaves at most the grace after booting ended, counted from that moment', () => {
    const view = mount(START);
    act(() => void vi.advanceTimersByTime(5000));
    expect(view.result.current).toBe(false);
    view.rerender(BOOTED);
    act(() => void vi.advanceTimersByTime(1499));
    expect(view.result.current).toBe(false);
    act(() => void vi.advanceTimersByTime(1));
    expect(view.result.current).toBe(true);
  });

  it.each([
    ['the session socket is lost or a new session is connecting', { connected: true }, { connected: false }],
    ['the folder is chosen and its session is connecting', { folderChoice: true }, { folderChoice: false }],
  ])('does not come back within the grace when %s after it left', (_name, leaving, after) => {
    const view = mount(START);
    view.rerender({ ...BOOTED, ...leaving });
    expect(view.result.current).toBe(true);
    view.rerender({ ...BOOTED, ...after });
    expect(view.result.current).toBe(true);
    act(() => void vi.advanceTimersByTime(10_000));
    expect(view.result.current).toBe(true);
  });
});
