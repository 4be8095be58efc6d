import { useLayoutEffect, type RefObject } from 'react';

/** The text box grows with its text up to `maxLines`, then scrolls. */
export function useAutoHeight(input: RefObject<HTMLTextAreaElement | null>, text: string, maxLines = 4) {
  useLayoutEffect(() => {
    const box = input.current;
    if (!box) return;
    const line = Math.max(24, parseFloat(getComputedStyle(box).lineHeight) || 24);
    box.style.height = 'auto';
    box.style.height = `${Math.min(box.scrollHeight, line * maxLines)}px`;
    box.style.overflowY = box.scrollHeight > line * maxLines ? 'auto' : 'hidden';
  }, [input, text, maxLines]);
}
