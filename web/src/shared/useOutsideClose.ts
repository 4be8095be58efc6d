import { useEffect, useRef } from 'react';
import { useLatest } from './useLatest';

export type CloseReason = 'press' | 'escape';

/**
 * While `open`, calls `close` on a press outside every node `inside` returns and, unless `escape`
 * is off, on Escape anywhere.
 */
export function usePressOutside(
  open: boolean,
  inside: () => readonly (Node | null)[],
  close: (reason: CloseReason) => void,
  { escape = true } = {},
) {
  const latest = useLatest({ inside, close });
  useEffect(() => {
    if (!open) return;
    const onPress = (event: MouseEvent) => {
      const target = event.target as Node;
      if (!latest.current.inside().some((node) => node?.contains(target))) latest.current.close('press');
    };
    const onKey = (event: KeyboardEvent) => event.key === 'Escape' && latest.current.close('escape');
    document.addEventListener('mousedown', onPress);
    if (escape) document.addEventListener('keydown', onKey);
    return () => {
      document.removeEventListener('mousedown', onPress);
      document.removeEventListener('keydown', onKey);
    };
  }, [open, escape, latest]);
}

/**
 * Closes an open pop-over on a press outside its wrapper and, unless `escape` is off, on Escape
 * anywhere (pickers that handle Escape in their own field turn it off).
 */
export function useOutsideClose<T extends HTMLElement>(open: boolean, close: () => void, { escape = true } = {}) {
  const wrapper = useRef<T>(null);
  usePressOutside(open, () => [wrapper.current], close, { escape });
  return wrapper;
}
