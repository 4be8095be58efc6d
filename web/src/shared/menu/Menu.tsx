import {
  createElement,
  useEffect,
  useLayoutEffect,
  useRef,
  type HTMLAttributes,
  type KeyboardEvent,
  type ReactNode,
  type RefObject,
} from 'react';
import { useLatest } from '../useLatest';
import { usePressOutside } from '../useOutsideClose';

const ITEMS = 'button:not(:disabled), input:not(:disabled)';
const CHOSEN = '[aria-checked="true"], [aria-selected="true"]';

const MOVES: Record<string, (at: number, count: number) => number> = {
  ArrowDown: (at, count) => (at + 1) % count,
  ArrowUp: (at, count) => (at <= 0 ? count - 1 : at - 1),
  Home: () => 0,
  End: (_at, count) => count - 1,
};

// Walked in document order (a selector list need not come back in it everywhere).
const itemsOf = (menu: HTMLElement | null) =>
  [...(menu?.querySelectorAll<HTMLElement>('*') ?? [])].filter((element) => element.matches(ITEMS));

interface Props extends Omit<HTMLAttributes<HTMLElement>, 'role' | 'onKeyDown'> {
  /** The button that opens it: pressing it is no press outside, and focus goes back to it. */
  trigger: RefObject<HTMLElement | null>;
  onClose: () => void;
  role?: 'menu' | 'listbox';
  as?: 'div' | 'ul';
  /** Also closes when the page, or anything that holds the button, scrolls (a menu placed on the window). */
  closeOnScroll?: boolean;
  children: ReactNode;
}

/**
 * A pop-over menu, drawn while open. It takes focus (the chosen entry, else the first), moves it
 * with the arrows, Home and End, activates the focused entry with Enter, and closes on Escape, Tab
 * or a press outside; closing with focus inside hands focus back to the button.
 */
export function Menu({ trigger, onClose, role = 'menu', as = 'div', closeOnScroll = false, children, ...rest }: Props) {
  const menu = useRef<HTMLElement>(null);
  const pressedOutside = useRef(false);
  const latestClose = useLatest(onClose);
  usePressOutside(
    true,
    () => [menu.current, trigger.current],
    (reason) => {
      pressedOutside.current = reason === 'press';
      latestClose.current();
    },
  );

  useLayoutEffect(() => {
    const box = menu.current;
    const button = trigger.current;
    const items = itemsOf(box);
    (items.find((item) => item.matches(CHOSEN)) ?? items[0])?.focus({ preventScroll: true });
    return () => {
      if (!pressedOutside.current && box?.contains(document.activeElement)) {
        button?.focus({ preventScroll: true });
      }
    };
  }, [trigger]);

  useEffect(() => {
    if (!closeOnScroll) return;
    const onScroll = (event: Event) => {
      const target = event.target;
      const button = trigger.current;
      if (target === document || (target instanceof Node && button && target.contains(button))) latestClose.current();
    };
    document.addEventListener('scroll', onScroll, true);
    return () => document.removeEventListener('scroll', onScroll, true);
  }, [closeOnScroll, trigger, latestClose]);

  const onKeyDown = (event: KeyboardEvent<HTMLElement>) => {
    const items = itemsOf(menu.current);
    const focused = event.target as HTMLElement;
    if (Object.hasOwn(MOVES, event.key) && items.length > 0) {
      event.preventDefault();
      items[MOVES[event.key](items.indexOf(focused), items.length)].focus();
    } else if (event.key === 'Enter' && items.includes(focused)) {
      // One activation for every kind of entry, a checkbox's as a button's.
      event.preventDefault();
      focused.click();
    } else if (event.key === 'Tab') {
      latestClose.current();
    }
  };

  return createElement(as, { ...rest, ref: menu, role, onKeyDown }, children);
}
