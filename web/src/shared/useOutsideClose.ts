import { useEffect, useRef } from 'react';

/**
 * Closes an open pop-over on a press outside its wrapper and, unless `escape` is off, on Escape
 * anywhere (pickers that handle Escape in their own field turn it off).
 */
export function useOutsideClose<T extends HTMLElement>(open: boolean, close: () => void, { escape = true } = {}) {
  const wrapper = useRef<T>(null);
  const latest = useRef(close);
  latest.current = close;
  useEffect(() => {
    if (!open) return;
    const onPress = (event: MouseEvent) => {
      if (wrapper.current && !wrapper.current.contains(event.target as Node)) latest.current();
    };
    const onKey = (event: KeyboardEvent) => event.key === 'Escape' && latest.current();
    document.addEventListener('mousedown', onPress);
    if (escape) document.addEventListener('keydown', onKey);
    return () => {
      document.removeEventListener('mousedown', onPress);
      document.removeEventListener('keydown', onKey);
    };
  }, [open, escape]);
  return wrapper;
}
