import { useEffect, useState } from 'react';

export const SPLASH_GRACE_MS = 1500;

/**
 * The splash leaves once booting ended and the session is connected (or a folder is needed), at most
 * 1.5 s later; once gone it stays gone, so a session socket lost or reopened afterwards never hides
 * the running app (and its reconnecting line) behind the splash again.
 */
export function useSplashReleased(
  booting: boolean,
  connected: boolean,
  folderChoice: boolean,
  gaveUp: boolean,
  graceMs = SPLASH_GRACE_MS,
) {
  const [graceOver, setGraceOver] = useState(false);
  const [left, setLeft] = useState(false);
  useEffect(() => {
    if (booting) return;
    const timer = setTimeout(() => setGraceOver(true), graceMs);
    return () => clearTimeout(timer);
  }, [booting, graceMs]);
  const ready = !booting && (gaveUp || connected || folderChoice || graceOver);
  useEffect(() => {
    if (ready) setLeft(true);
  }, [ready]);
  return left || ready;
}
