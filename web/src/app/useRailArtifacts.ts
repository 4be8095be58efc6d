import { useEffect, type Dispatch } from 'react';
import { getArtifacts } from '../api/sessions';
import { MAIN_AGENT } from '../shared/agents';
import type { View } from '../shell/view';
import type { AppAction, AppState } from './appState';
import type { BootState } from './bootState';

/** How many files the open conversation made, for the rail's tab; only the main agent's conversations have any. */
export function useRailArtifacts(
  dispatch: Dispatch<AppAction>,
  boot: BootState,
  view: View,
  railKey: AppState['railKey'],
) {
  const { agent, sessionId, booting } = boot;
  useEffect(() => {
    if (agent !== MAIN_AGENT || view !== 'session' || booting) {
      dispatch({ type: 'rail/artifacts', count: 0 });
      return;
    }
    getArtifacts(sessionId).then(
      (list) => dispatch({ type: 'rail/artifacts', count: list.length }),
      () => undefined,
    );
  }, [dispatch, agent, view, sessionId, railKey, booting]);
}
