import { useCallback, useEffect, useLayoutEffect, useRef, useState } from 'react';

export const BOTTOM_SLACK_PX = 48;
const UPWARD_NOISE_PX = 2;

const distanceToBottom = (el: HTMLElement) => el.scrollHeight - el.scrollTop - el.clientHeight;

/**
 * Keeps a scroll container pinned to its bottom while the user has not scrolled away. A far jump
 * (a session just opened, a long history) is instant; a short one (the next streamed words) is smooth.
 */
export function useFollowBottom(changeKeys: readonly unknown[], resetKey: unknown) {
  const ref = useRef<HTMLDivElement | null>(null);
  const pinned = useRef(true);
  const programmatic = useRef(false);
  const lastTop = useRef(0);
  const [atBottom, setAtBottom] = useState(true);

  const scrollToBottom = useCallback(() => {
    const el = ref.current;
    if (!el) return;
    const distance = distanceToBottom(el);
    if (distance <= 1) return;
    programmatic.current = true;
    if (distance > el.clientHeight || typeof el.scrollTo !== 'function') el.scrollTop = el.scrollHeight;
    else el.scrollTo({ top: el.scrollHeight, behavior: 'smooth' });
  }, []);

  const pin = useCallback(() => {
    pinned.current = true;
    setAtBottom(true);
    scrollToBottom();
  }, [scrollToBottom]);

  useLayoutEffect(() => {
    pinned.current = true;
    setAtBottom(true);
  }, [resetKey]);

  useLayoutEffect(() => {
    if (pinned.current) scrollToBottom();
    // The keys are the transcript's contents; any change of one is a reason to follow.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [...changeKeys, resetKey, scrollToBottom]);

  // Height changes that are not new items: the composer grows, a picture or a code block loads.
  useEffect(() => {
    const el = ref.current;
    if (!el) return;
    const follow = () => pinned.current && scrollToBottom();
    const observer = typeof ResizeObserver === 'function' ? new ResizeObserver(follow) : null;
    observer?.observe(el);
    el.addEventListener('load', follow, true);
    return () => {
      observer?.disconnect();
      el.removeEventListener('load', follow, true);
    };
  }, [scrollToBottom]);

  const onScroll = useCallback(() => {
    const el = ref.current;
    if (!el) return;
    const bottom = distanceToBottom(el) < BOTTOM_SLACK_PX;
    // A move up of more than rounding noise is the user's; a smooth scroll retargeted as the
    // text grows can step back a fraction of a pixel.
    const movedUp = el.scrollTop < lastTop.current - UPWARD_NOISE_PX;
    lastTop.current = el.scrollTop;
    if (programmatic.current) {
      if (bottom || movedUp) programmatic.current = false;
      else return;
    }
    pinned.current = bottom;
    setAtBottom(bottom);
  }, []);

  return { ref, onScroll, atBottom, pin };
}
