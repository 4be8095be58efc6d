import { holdsShortcutKey } from './keys';

export interface WindowActions {
  toggleSidebar: () => void;
  openSettings: () => void;
  onFocus?: () => void;
}

const cancel = (event: Event) => event.preventDefault();

/** Files dropped outside a drop zone must never make the window navigate to them. */
export function blockFileNavigation(target: Window = window): () => void {
  target.addEventListener('dragover', cancel);
  target.addEventListener('drop', cancel);
  return () => {
    target.removeEventListener('dragover', cancel);
    target.removeEventListener('drop', cancel);
  };
}

export function installShortcuts(actions: WindowActions, target: Window = window): () => void {
  const onKeyDown = (event: KeyboardEvent) => {
    if (!holdsShortcutKey(event)) return;
    if (event.key === 'b' || event.key === 'B') {
      event.preventDefault();
      actions.toggleSidebar();
    } else if (event.key === ',') {
      event.preventDefault();
      actions.openSettings();
    }
  };
  const onFocus = () => actions.onFocus?.();
  target.addEventListener('keydown', onKeyDown);
  target.addEventListener('focus', onFocus);
  return () => {
    target.removeEventListener('keydown', onKeyDown);
    target.removeEventListener('focus', onFocus);
  };
}
