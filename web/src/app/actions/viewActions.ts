import type { MutableRefObject } from 'react';
import { storeNavCollapsed } from '../../shared/storage';
import type { View } from '../../shell/view';
import type { ActionInputs } from './actionInputs';

/** Moving between the window's views, the sidebar docked or not, the rail's access section. */
export function viewActions(
  { state, dispatch }: Pick<ActionInputs, 'state' | 'dispatch'>,
  currentSession: MutableRefObject<string>,
) {
  const openSettings = (tab?: string) => dispatch({ type: 'view/settings', tab });
  return {
    openSettings,
    toggleSidebar: () => {
      storeNavCollapsed(!state.collapsed);
      dispatch({ type: 'sidebar/toggle' });
    },
    showView: (view: Exclude<View, 'session' | 'persona'>, arg?: string) => {
      if (view === 'settings') openSettings(arg ?? 'appearance');
      else if (view === 'scheduled') dispatch({ type: 'view/scheduled', openId: arg ?? null });
      else dispatch({ type: 'view/show', view });
    },
    openAccess: () => dispatch({ type: 'rail/openAccess', sessionId: currentSession.current }),
  };
}
