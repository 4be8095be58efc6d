import { useCallback, useEffect, useMemo, useReducer, useRef, useState } from 'react';
import { announceAutomationsChanged, announceMemoryChanged, PERSONAS_CHANGED } from '../api/changeEvents';
import { connectEvents } from '../api/eventSocket';
import { getArtifacts } from '../api/sessions';
import { OPEN_ONBOARDING } from '../settings/events';
import { syncTrayLocale } from '../boot/bridge';
import { onOpenSettings } from '../boot/events';
import { firstScreenShown } from '../boot/firstScreen';
import { markStart } from '../boot/startMarks';
import { overlayTitleBar } from '../boot/platform';
import { installShortcuts } from '../boot/windowHandlers';
import { useI18n } from '../i18n/useI18n';
import { conversationCatalog } from '../i18n/feature/conversationCatalog';
import { rememberLastSession } from '../shell/lastSession';
import { readNavCollapsed } from '../shell/storage';
import { SHELL_TIMING, type ShellTiming } from '../shell/timing';
import { AutomationToast } from '../shell/AutomationToast';
import { SessionView } from '../shell/SessionView';
import { SidebarPeek } from '../shell/SidebarPeek';
import { OPEN_ARTIFACT } from '../shared/markdown/ArtifactChip';
import { formatTime } from '../shared/dates';
import { useConversation } from '../shell/useConversation';
import { useInterval } from '../shell/useInterval';
import { Sidebar } from '../sidebar/Sidebar';
import { emptyConversation } from '../transcript/conversationState';
import { historyToItems } from '../transcript/historyToItems';
import type { LiveEffect } from '../transcript/liveMessages';
import { usageFromHistory } from '../transcript/usage';
import { MAIN_AGENT, worksInProjectFolder } from './agents';
import { AppContext, type AppContextValue } from './AppContext';
import { appReducer, initialAppState } from './appState';
import { createSkillPrompt } from './createSkillPrompt';
import { useUpdater } from '../settings/useUpdater';
import { usePendingRun } from '../scheduled/usePendingRun';
import {
  AuditScreen,
  InboxScreen,
  IntegrationsScreen,
  OnboardingScreen,
  PersonaScreen,
  ScheduledScreen,
  SearchPalette,
  SettingsScreen,
} from './screens';
import { readScreenCache, rememberScreen } from './screenCache';
import { SimulatedWindowButtons, StartingTitleStrip } from './TitleBarOverlay';
import { useAppActions } from './useAppActions';
import { useBoot } from './useBoot';
import { useLatest } from '../shared/useLatest';
import { useSplashReleased } from './useSplash';
import '../shell/shell.css';

export function App({ timing = SHELL_TIMING }: { timing?: ShellTiming }) {
  const { locale } = useI18n();
  const tb = conversationCatalog.useFeatureI18n();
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
  const latest = useLatest({ actions, conversation, boot, locale, tb });
  useEffect(() => {
    if (!released) return;
    markStart('live');
    firstScreenShown();
  }, [released]);
  useEffect(() => {
    if (boot.sessions.some((s) => !s.session_id?.startsWith('__'))) markStart('conversations');
  }, [boot.sessions]);

  // What the server confirmed becomes the next start's picture.
  useEffect(() => {
    if (!boot.booting) rememberScreen({ sessions: boot.sessions, open: { agent, sessionId, workspace } });
  }, [boot.booting, boot.sessions, agent, sessionId, workspace]);

  // Start-up: the restored history becomes the first transcript.
  const booted = useRef(false);
  useEffect(() => {
    if (boot.booting || booted.current) return;
    booted.current = true;
    const { conversation: c, boot: b, locale: l, actions: a } = latest.current;
    c.commit({ ...emptyConversation(), items: historyToItems(b.history, l), usage: usageFromHistory(b.history) });
    a.refreshSettings();
  }, [boot.booting, latest]);

  useEffect(
    () =>
      connectEvents((event) => {
        if (event.type !== 'automation_run_started') return;
        const d = event.data ?? {};
        const { tb: t, locale: l } = latest.current;
        dispatch({
          type: 'toast/set',
          toast: {
            title: typeof d.task_title === 'string' && d.task_title ? d.task_title : t('automation.defaultTitle'),
            sessionId: String(d.session_id ?? ''),
            workspace: String(d.workspace ?? ''),
            agent: typeof d.agent === 'string' && d.agent ? d.agent : MAIN_AGENT,
            time: formatTime(new Date(), l),
            stamp: Date.now(),
          },
        });
        announceAutomationsChanged();
      }),
    [latest],
  );
  const shownLocale = useRef(locale);
  useEffect(() => {
    if (shownLocale.current === locale) return;
    shownLocale.current = locale;
    syncTrayLocale(locale);
  }, [locale]);

  // Every change of view to anything other than Settings reloads the settings record.
  useEffect(() => {
    if (view !== 'settings' && !latest.current.boot.booting) latest.current.actions.refreshSettings();
  }, [view, latest]);
  useEffect(() => {
    const show = () => dispatch({ type: 'rail/hidden', hidden: false });
    window.addEventListener(OPEN_ARTIFACT, show);
    return () => window.removeEventListener(OPEN_ARTIFACT, show);
  }, []);
  useEffect(
    () =>
      installShortcuts({
        toggleSidebar: () => latest.current.actions.toggleSidebar(),
        openSettings: () => latest.current.actions.openSettings(),
      }),
    [latest],
  );
  useEffect(() => {
    const unlisten = onOpenSettings(() => latest.current.actions.openSettings('appearance'));
    return () => void unlisten.then((stop) => stop());
  }, [latest]);
  const { refreshSessions } = actions;
  useEffect(() => {
    window.addEventListener(PERSONAS_CHANGED, refreshSessions);
    return () => window.removeEventListener(PERSONAS_CHANGED, refreshSessions);
  }, [refreshSessions]);
  useEffect(() => {
    const open = () => dispatch({ type: 'onboarding/ask', value: true });
    window.addEventListener(OPEN_ONBOARDING, open);
    return () => window.removeEventListener(OPEN_ONBOARDING, open);
  }, []);

  useInterval(refreshSessions, timing.sessionsMs, !boot.booting);
  useInterval(actions.reloadInbox, timing.inboxMs, !boot.booting && view === 'session', [sessionId, state.railKey]);
  useEffect(() => {
    if (agent !== MAIN_AGENT || view !== 'session' || boot.booting) {
      dispatch({ type: 'rail/artifacts', count: 0 });
      return;
    }
    getArtifacts(sessionId).then(
      (list) => dispatch({ type: 'rail/artifacts', count: list.length }),
      () => undefined,
    );
  }, [agent, view, sessionId, state.railKey, boot.booting]);
  useEffect(() => {
    if (view === 'session' && !boot.booting) rememberLastSession(agent, sessionId, workspace);
  }, [view, agent, sessionId, workspace, boot.booting]);
  const surfaces = state.modelSettings.surfaces;
  useEffect(() => {
    if (boot.booting) return;
    if ((agent === 'chat' && surfaces.chat === false) || (agent === 'code' && surfaces.code === false))
      patch({ agent: MAIN_AGENT });
  }, [agent, surfaces, patch, boot.booting]);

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
  const sidebar = (
    <Sidebar
      agent={agent}
      workspace={workspace}
      sessionId={sessionId}
      surfaces={surfaces}
      sessions={boot.sessions}
      collapsed={state.collapsed}
      view={view}
      live={!boot.booting}
      picture={cache?.sidebar}
      updater={updater}
      onToggleCollapsed={actions.toggleSidebar}
      onNewSession={actions.newSession}
      onOpenSession={actions.openSession}
      onNewProject={actions.newProjectFor}
      onRename={actions.rename}
      onDelete={actions.remove}
      onArchive={(id, v) => actions.setFlag(id, 'archived', v)}
      onPin={(id, v) => actions.setFlag(id, 'pinned', v)}
      onSearch={() => dispatch({ type: 'search/open', value: true })}
      onShowView={actions.showView}
    />
  );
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
        <main className="main">
          {view === 'session' && <SessionView />}
          {view === 'settings' && (
            <SettingsScreen
              initialTab={state.settingsTab}
              updater={updater}
              onOpenPersona={(id) => dispatch({ type: 'view/persona', id })}
              onCreateSkill={(description) => {
                actions.newSession();
                actions.prefillComposer(createSkillPrompt(locale, description));
              }}
            />
          )}
          {view === 'scheduled' && (
            <ScheduledScreen
              openId={state.scheduledOpenId}
              onOpenRun={pendingRun.openRun}
              onRunNow={pendingRun.runNow}
            />
          )}
          {view === 'integrations' && <IntegrationsScreen />}
          {view === 'inbox' && <InboxScreen onOpenSession={(id, ws, ag) => actions.openSession(id, ws || null, ag)} />}
          {view === 'audit' && <AuditScreen />}
          {view === 'persona' && state.personaView && (
            <PersonaScreen
              personaId={state.personaView}
              onBack={() => actions.openSettings('personas')}
              onOpenIntegrations={() => dispatch({ type: 'view/show', view: 'integrations' })}
            />
          )}
        </main>
        {state.searchOpen && (
          <SearchPalette
            sessions={boot.sessions}
            personas={personas}
            onOpen={(s) => actions.openSession(s.session_id, s.workspace, s.agent)}
            onClose={() => dispatch({ type: 'search/open', value: false })}
          />
        )}
        {(boot.onboarding || state.onboardingAsked) && <OnboardingScreen onDone={actions.finishOnboarding} />}
        {state.toast && (
          <AutomationToast
            toast={state.toast}
            durationMs={timing.toastMs}
            onClose={() => dispatch({ type: 'toast/set', toast: null })}
            onView={() => {
              const shown = state.toast!;
              actions.openSession(shown.sessionId, shown.workspace, shown.agent);
              dispatch({ type: 'toast/set', toast: null });
            }}
          />
        )}
      </div>
    </AppContext.Provider>
  );
}
