import { useEffect, useState } from 'react';

export const SPLASH_GRACE_MS = 1500;

/** The splash leaves once booting ended and the session is connected (or a folder is needed), at most 1.5 s later. */
export function useSplashReleased(booting: boolean, connected: boolean, folderChoice: boolean, gaveUp: boolean, graceMs = SPLASH_GRACE_MS) {
  const [graceOver, setGraceOver] = useState(false);
  useEffect(() => {
    if (booting) return;
    const timer = setTimeout(() => setGraceOver(true), graceMs);
    return () => clearTimeout(timer);
  }, [booting, graceMs]);
  if (booting) return false;
  return gaveUp || connected || folderChoice || graceOver;
}
