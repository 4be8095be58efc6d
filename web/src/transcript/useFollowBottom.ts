import { useCallback, useEffect, useRef, useState } from 'react';

export const BOTTOM_SLACK_PX = 48;

/** Keeps a scroll container pinned to its bottom while the user has not scrolled away. */
export function useFollowBottom(changeKey: unknown, resetKey: unknown) {
  const ref = useRef<HTMLDivElement | null>(null);
  const pinned = useRef(true);
  const programmatic = useRef(false);
  const lastTop = useRef(0);
  const [atBottom, setAtBottom] = useState(true);

  const scrollToBottom = useCallback(() => {
    const el = ref.current;
    if (!el) return;
    programmatic.current = true;
    el.scrollTo?.({ top: el.scrollHeight, behavior: 'smooth' });
  }, []);

  const pin = useCallback(() => {
    pinned.current = true;
    setAtBottom(true);
    scrollToBottom();
  }, [scrollToBottom]);

  useEffect(() => {
    pinned.current = true;
    setAtBottom(true);
  }, [resetKey]);

  useEffect(() => {
    if (pinned.current) scrollToBottom();
  }, [changeKey, scrollToBottom]);

  const onScroll = useCallback(() => {
    const el = ref.current;
    if (!el) return;
    const bottom = el.scrollHeight - el.scrollTop - el.clientHeight < BOTTOM_SLACK_PX;
    const movingDown = el.scrollTop >= lastTop.current;
    lastTop.current = el.scrollTop;
    if (programmatic.current) {
      if (bottom || !movingDown) programmatic.current = false;
      if (movingDown && !bottom) return;
    }
    pinned.current = bottom;
    setAtBottom(bottom);
  }, []);

  return { ref, onScroll, atBottom, pin };
}
