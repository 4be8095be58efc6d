import { useEffect, useRef, type Dispatch } from 'react';
import { PERSONAS_CHANGED } from '../api/changeEvents';
import { syncTrayLocale } from '../boot/bridge';
import { onOpenSettings } from '../boot/events';
import { installShortcuts } from '../boot/windowHandlers';
import { OPEN_ONBOARDING } from '../settings/events';
import { OPEN_ARTIFACT } from '../shared/markdown/ArtifactChip';
import { useLatest } from '../shared/useLatest';
import type { AppAction } from './appState';
import type { AppActions } from './useAppActions';

function useWindowEvent(name: string, handle: () => void) {
  useEffect(() => {
    window.addEventListener(name, handle);
    return () => window.removeEventListener(name, handle);
  }, [name, handle]);
}

/**
 * What reaches the window from outside its screens: the keyboard shortcuts, the shell's menu, the
 * page's own change events; and the language the shell's menu-bar item is told to follow.
 */
export function useWindowListeners(dispatch: Dispatch<AppAction>, actions: AppActions, locale: string) {
  const latest = useLatest(actions);
  const shownLocale = useRef(locale);
  useEffect(() => {
    if (shownLocale.current === locale) return;
    shownLocale.current = locale;
    syncTrayLocale(locale);
  }, [locale]);
  const showRail = useRef(() => dispatch({ type: 'rail/hidden', hidden: false })).current;
  useWindowEvent(OPEN_ARTIFACT, showRail);
  useEffect(
    () =>
      installShortcuts({
        toggleSidebar: () => latest.current.toggleSidebar(),
        openSettings: () => latest.current.openSettings(),
      }),
    [latest],
  );
  useEffect(() => {
    const unlisten = onOpenSettings(() => latest.current.openSettings('appearance'));
    return () => void unlisten.then((stop) => stop());
  }, [latest]);
  useWindowEvent(PERSONAS_CHANGED, actions.refreshSessions);
  const askOnboarding = useRef(() => dispatch({ type: 'onboarding/ask', value: true })).current;
  useWindowEvent(OPEN_ONBOARDING, askOnboarding);
}
