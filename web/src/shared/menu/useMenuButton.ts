import { useCallback, useRef, useState, type KeyboardEvent } from 'react';

/** What the button that opens a menu carries: its popup, whether it is open, and the keys that open it. */
export function menuButtonProps(open: boolean, setOpen: (open: boolean) => void, popup: 'menu' | 'listbox' = 'menu') {
  return {
    'aria-haspopup': popup,
    'aria-expanded': open,
    onClick: () => setOpen(!open),
    onKeyDown: (event: KeyboardEvent) => {
      if (event.key !== 'ArrowDown' && event.key !== 'ArrowUp') return;
      event.preventDefault();
      setOpen(true);
    },
  } as const;
}

/** A menu's open state and its button: spread `button` on the button, hand `trigger` and `close` to `Menu`. */
export function useMenuButton<T extends HTMLElement = HTMLButtonElement>(popup: 'menu' | 'listbox' = 'menu') {
  const [open, setOpen] = useState(false);
  const trigger = useRef<T>(null);
  const close = useCallback(() => setOpen(false), []);
  return { open, close, trigger, button: { ref: trigger, ...menuButtonProps(open, setOpen, popup) } };
}
