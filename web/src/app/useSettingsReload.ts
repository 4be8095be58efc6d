import { useEffect } from 'react';
import { useLatest } from '../shared/useLatest';
import type { View } from '../shell/view';
import type { AppActions } from './useAppActions';

/** Every change of view to anything other than Settings reloads the settings record. */
export function useSettingsReload(view: View, booting: boolean, actions: AppActions) {
  const latest = useLatest({ booting, actions });
  useEffect(() => {
    if (view !== 'settings' && !latest.current.booting) latest.current.actions.refreshSettings();
  }, [view, latest]);
}
