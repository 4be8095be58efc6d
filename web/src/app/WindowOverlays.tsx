import { AutomationToast } from '../shell/AutomationToast';
import { useApp } from './AppContext';
import { OnboardingScreen, SearchPalette } from './screens';

/** What is drawn over the window's screens: the search palette, the first-run dialog, an automation's toast. */
export function WindowOverlays({ toastMs }: { toastMs: number }) {
  const { state, dispatch, boot, actions } = useApp();
  const { toast } = state;
  return (
    <>
      {state.searchOpen && (
        <SearchPalette
          sessions={boot.sessions}
          personas={boot.personas}
          onOpen={(s) => actions.openSession(s.session_id, s.workspace, s.agent)}
          onClose={() => dispatch({ type: 'search/open', value: false })}
        />
      )}
      {(boot.onboarding || state.onboardingAsked) && <OnboardingScreen onDone={actions.finishOnboarding} />}
      {toast && (
        <AutomationToast
          toast={toast}
          durationMs={toastMs}
          onClose={() => dispatch({ type: 'toast/set', toast: null })}
          onView={() => {
            actions.openSession(toast.sessionId, toast.workspace, toast.agent);
            dispatch({ type: 'toast/set', toast: null });
          }}
        />
      )}
    </>
  );
}
