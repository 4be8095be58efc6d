import { useEffect, useRef } from 'react';

/** Runs the callback at once and then every period while enabled; restarts when a key changes. */
export function useInterval(callback: () => void, periodMs: number, enabled: boolean, keys: unknown[] = []) {
  const saved = useRef(callback);
  saved.current = callback;
  useEffect(() => {
    if (!enabled) return;
    saved.current();
    const timer = setInterval(() => saved.current(), periodMs);
    return () => clearInterval(timer);
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [enabled, periodMs, ...keys]);
}
