import { useEffect, useRef } from 'react';
import { OPEN_ARTIFACT } from '../shared/markdown/ArtifactChip';

/** Calls `onOpen` with the `path` of each "vyx-open-artifact" event while `active`. */
export function useOpenArtifactEvent(active: boolean, onOpen: (path: string) => void) {
  const latest = useRef(onOpen);
  latest.current = onOpen;
  useEffect(() => {
    if (!active) return;
    const listener = (event: Event) => {
      const path = (event as CustomEvent<{ path?: unknown }>).detail?.path;
      if (typeof path === 'string' && path !== '') latest.current(path);
    };
    window.addEventListener(OPEN_ARTIFACT, listener);
    return () => window.removeEventListener(OPEN_ARTIFACT, listener);
  }, [active]);
}
