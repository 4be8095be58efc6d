import { useEffect } from 'react';
import { MAIN_AGENT } from '../shared/agents';
import type { BootState } from './bootState';

/** A conversation with an agent whose surface is turned off goes back to the main agent. */
export function useSurfaceFallback(
  boot: BootState,
  surfaces: Record<string, boolean>,
  patch: (changes: Partial<BootState>) => void,
) {
  const { agent, booting } = boot;
  useEffect(() => {
    if (booting) return;
    if ((agent === 'chat' && surfaces.chat === false) || (agent === 'code' && surfaces.code === false))
      patch({ agent: MAIN_AGENT });
  }, [agent, surfaces, patch, booting]);
}
