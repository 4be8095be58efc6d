// What the user does to the window and to the open conversation, as one set of functions that the
// screens read from the app context.
import { useRef } from 'react';
import { getHealth } from '../api/settings';
import type { FinishChoice } from '../onboarding/onboardingModel';
import type { ActionInputs } from './actions/actionInputs';
import { conversationActions } from './actions/conversationActions';
import { sessionListActions } from './actions/sessionListActions';
import { useServerReloads } from './actions/useServerReloads';
import { useSessionSwitch } from './actions/useSessionSwitch';
import { viewActions } from './actions/viewActions';

/** Waits before the rail's access section opens after onboarding, so the new session is drawn first. */
export const WORK_ACCESS_DELAY_MS = 80;

export function useAppActions(inputs: ActionInputs) {
  const { dispatch, boot, patch } = inputs;
  const currentSession = useRef(boot.sessionId);
  currentSession.current = boot.sessionId;
  const reloads = useServerReloads(inputs);
  const views = viewActions(inputs, currentSession);
  const { startFresh, ...switching } = useSessionSwitch(inputs, reloads.refreshSessions);

  const finishOnboarding = (choice: FinishChoice | 'gallery') => {
    dispatch({ type: 'onboarding/ask', value: false });
    patch({ onboarding: false });
    getHealth().then(
      (h) => typeof h?.model === 'string' && h.model && patch({ model: h.model }),
      () => undefined,
    );
    reloads.refreshSettings();
    if (choice === 'gallery') views.openSettings('personas');
    else if (choice === 'automations') dispatch({ type: 'view/scheduled', openId: null });
    else if (choice === 'work') {
      switching.newSession();
      setTimeout(views.openAccess, WORK_ACCESS_DELAY_MS);
    }
  };

  return {
    ...reloads,
    ...views,
    ...switching,
    ...sessionListActions(boot.sessionId, reloads.refreshSessions, startFresh),
    ...conversationActions(inputs, reloads),
    finishOnboarding,
  };
}

export type AppActions = ReturnType<typeof useAppActions>;
