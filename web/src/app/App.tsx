import { useCallback, useMemo, useReducer, useState } from 'react';
import { overlayTitleBar } from '../boot/platform';
import { useI18n } from '../i18n/useI18n';
import { readNavCollapsed } from '../shared/storage';
import { SHELL_TIMING, type ShellTiming } from '../shell/timing';
import { SidebarPeek } from '../shell/SidebarPeek';
import { useConversation } from '../shell/useConversation';
import { useInterval } from '../shared/useInterval';
import type { LiveEffect } from '../transcript/liveMessages';
import { worksInProjectFolder } from '../shared/agents';
import { AppContext, type AppContextValue } from './AppContext';
import { AppSidebar } from './AppSidebar';
import { appReducer, initialAppState } from './appState';
import { MainView } from './MainView';
import { useUpdater } from '../settings/useUpdater';
import { usePendingRun } from '../scheduled/usePendingRun';
import { readScreenCache } from '../shell/screenCache';
import { SimulatedWindowButtons, StartingTitleStrip } from '../shell/TitleBarOverlay';
import { useAppActions } from './useAppActions';
import { useAutomationToast } from './useAutomationToast';
import { useBoot } from './useBoot';
import { useFirstTranscript } from './useFirstTranscript';
import { useLatest } from '../shared/useLatest';
import { useRailArtifacts } from './useRailArtifacts';
import { useRememberWindow } from './useRememberWindow';
import { useSettingsReload } from './useSettingsReload';
import { useSplashReleased } from './useSplash';
import { useStartMarks } from './useStartMarks';
import { useSurfaceFallback } from './useSurfaceFallback';
import { useWindowListeners } from './useWindowListeners';
import { WindowOverlays } from './WindowOverlays';
import { announceMemoryChanged } from '../api/changeEvents';
import '../shell/shell.css';

export function App({ timing = SHELL_TIMING }: { timing?: ShellTiming }) {
  const { locale } = useI18n();
  // The last window's picture is drawn until the agent server answers; read once, at the start.
  const [cache] = useState(readScreenCache);
  const [boot, patch] = useBoot(cache);
  const [state, dispatch] = useReducer(appReducer, undefined, () => initialAppState(readNavCollapsed()));
  const overlay = useMemo(() => overlayTitleBar(), []);
  const updater = useUpdater();
  const { view } = state;
  const { agent, sessionId, workspace, personas } = boot;

  // Messages of the session socket change the shell through these effects; read at arrival.
  const effects = useLatest((effect: LiveEffect) => {
    switch (effect.kind) {
      case 'ready':
        if (effect.model) patch({ model: effect.model });
        if (effect.mode) dispatch({ type: 'mode/set', mode: effect.mode });
        if (effect.trust) dispatch({ type: 'trust/set', trust: effect.trust as never });
        if (effect.workspace && !boot.workspace) patch({ workspace: effect.workspace });
        return;
      case 'model':
        return patch({ model: effect.model });
      case 'railRefresh':
        return dispatch({ type: 'rail/refresh' });
      case 'memoryChanged':
        return announceMemoryChanged();
      case 'turnDone':
        pendingRun.turnDone();
        return actions.refreshSessions();
    }
  });

  const inFolder = worksInProjectFolder(agent, personas);
  const conversation = useConversation({
    enabled: !boot.booting && (!inFolder || Boolean(workspace)),
    sessionId,
    workspace,
    agent,
    locale,
    unattended: state.unattended,
    onEffect: (effect) => effects.current(effect),
    onSessions: (sessions) => patch({ sessions }),
  });
  const actions = useAppActions({ state, dispatch, boot, patch, conversation, locale });
  const pendingRun = usePendingRun({
    sessionId,
    connected: conversation.connected,
    send: actions.send,
    openSession: actions.openSession,
  });
  const released = useSplashReleased(boot.booting, conversation.connected, boot.folderChoice, boot.gaveUp);
  useStartMarks(released, boot.sessions);
  useRememberWindow(boot, view);
  useFirstTranscript({ boot, conversation, actions, locale });
  useAutomationToast(dispatch, locale);
  useSettingsReload(view, boot.booting, actions);
  useWindowListeners(dispatch, actions, locale);
  useInterval(actions.refreshSessions, timing.sessionsMs, !boot.booting);
  useInterval(actions.reloadInbox, timing.inboxMs, !boot.booting && view === 'session', [sessionId, state.railKey]);
  useRailArtifacts(dispatch, boot, view, state.railKey);
  useSurfaceFallback(boot, state.modelSettings.surfaces, patch);

  const onBackToRuns = useCallback(
    () => dispatch({ type: 'view/scheduled', openId: pendingRun.runTask?.id ?? null }),
    [pendingRun.runTask],
  );
  const context: AppContextValue = {
    state,
    dispatch,
    boot,
    conversation,
    actions,
    runTask: pendingRun.runTask,
    onBackToRuns,
    starting: !released,
  };

  // Until the server has answered and the conversation is up, the window is the last one's
  // picture (or an empty one): drawn at once, marked as not yet fresh, and out of reach of the
  // pointer and the keyboard, so that nothing in it is acted on.
  const starting = !released;
  const classes = [
    'app',
    overlay.on ? 'shell-overlay' : '',
    state.collapsed ? 'sidebar-collapsed' : '',
    starting ? 'starting' : '',
  ]
    .filter(Boolean)
    .join(' ');
  const sidebar = <AppSidebar picture={cache?.sidebar} updater={updater} />;
  return (
    <AppContext.Provider value={context}>
      {starting && overlay.on && <StartingTitleStrip />}
      <div
        className={classes}
        data-testid={starting ? 'starting-screen' : 'first-screen'}
        data-view={view}
        aria-busy={starting || undefined}
        {...(starting ? { inert: '' } : {})}
      >
        {overlay.simulated && <SimulatedWindowButtons />}
        {!state.collapsed && sidebar}
        {state.collapsed && (
          <SidebarPeek
            peek={state.peek}
            sessionView={view === 'session'}
            onPeek={(value) => dispatch({ type: 'sidebar/peek', value })}
            onDock={actions.toggleSidebar}
          >
            {sidebar}
          </SidebarPeek>
        )}
        <MainView updater={updater} pendingRun={pendingRun} />
        <WindowOverlays toastMs={timing.toastMs} />
      </div>
    </AppContext.Provider>
  );
}
