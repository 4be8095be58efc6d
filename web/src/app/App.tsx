import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { announceInboxUnlock, announceMemoryChanged, announceAutomationsChanged, PERSONAS_CHANGED } from '../api/changeEvents';
import { connectEvents } from '../api/eventSocket';
import { getInbox, resolveInboxItem } from '../api/inbox';
import { deleteMemory, updateMemory } from '../api/memory';
import { deleteSession, getArtifacts, getSessionMessages, getSessions, getUnattended, renameSession, setSessionFlags, setUnattended as sendUnattended } from '../api/sessions';
import { getHealth, getSettings } from '../api/settings';
import type { FinishChoice } from '../onboarding/onboardingModel';
import { OPEN_ONBOARDING } from '../settings/events';
import { getRecentWorkspaces } from '../api/workspaces';
import { syncTrayLocale } from '../boot/bridge';
import { onOpenSettings } from '../boot/events';
import { overlayTitleBar } from '../boot/platform';
import { installShortcuts } from '../boot/windowHandlers';
import type { InboxItem } from '../cards';
import { useI18n } from '../i18n/useI18n';
import { catalogB } from '../i18n/feature/catalogB';
import { SearchPalette } from '../palette/SearchPalette';
import { rememberLastSession } from '../shell/lastSession';
import { readModelSettings, EMPTY_MODEL_SETTINGS, type ModelSettings } from '../shell/settingsRecord';
import { readNavCollapsed, storeNavCollapsed } from '../shell/storage';
import { SHELL_TIMING, type ShellTiming } from '../shell/timing';
import { AutomationToast, type ToastState } from '../shell/AutomationToast';
import { SessionView } from '../shell/SessionView';
import { SidebarPeek } from '../shell/SidebarPeek';
import { OPEN_ARTIFACT } from '../shared/markdown/ArtifactChip';
import { useConversation } from '../shell/useConversation';
import { useInterval } from '../shell/useInterval';
import { Sidebar } from '../sidebar/Sidebar';
import { emptyConversation, historyToItems, resolveLatest, usageFromHistory, type LiveEffect } from '../transcript';
import type { Attachment } from '../transcript/types';
import { MAIN_AGENT, worksInProjectFolder } from './agents';
import { createSkillPrompt } from './createSkillPrompt';
import { newSessionId } from './newSessionId';
import { UpdateBanner } from '../settings/UpdateBanner';
import { useUpdater } from '../settings/useUpdater';
import { usePendingRun } from '../scheduled/usePendingRun';
import { AuditScreen, InboxScreen, IntegrationsScreen, OnboardingScreen, PersonaScreen, ScheduledScreen, SettingsScreen } from './screens';
import { Splash } from './Splash';
import { SimulatedWindowButtons } from './TitleBarOverlay';
import { useBoot } from './useBoot';
import { useSplashReleased } from './useSplash';
import '../shell/shell.css';

export type View = 'session' | 'settings' | 'scheduled' | 'integrations' | 'audit' | 'inbox' | 'persona';

export function App({ timing = SHELL_TIMING }: { timing?: ShellTiming }) {
  const { t, locale } = useI18n();
  const tb = catalogB.useFeatureI18n();
  const [boot, patch] = useBoot();
  const shownLocale = useRef(locale);
  const overlay = useMemo(() => overlayTitleBar(), []);

  const [view, setViewState] = useState<View>('session');
  const [settingsTab, setSettingsTab] = useState('appearance');
  const [branch, setBranch] = useState<string | null>(null);
  const [newProject, setNewProject] = useState(false);
  const [mode, setMode] = useState('interactive');
  const [modelSettings, setModelSettings] = useState<ModelSettings>(EMPTY_MODEL_SETTINGS);
  const [trust, setTrust] = useState<Record<string, any> | null>(null);
  const [pendingInbox, setPendingInbox] = useState<InboxItem[]>([]);
  const [unattended, setUnattended] = useState(false);
  const [railHidden, setRailHidden] = useState(false);
  const [railKey, setRailKey] = useState(0);
  const [artifactCount, setArtifactCount] = useState(0);
  const [collapsed, setCollapsed] = useState(readNavCollapsed);
  const [peek, setPeek] = useState(false);
  const [searchOpen, setSearchOpen] = useState(false);
  const [prefill, setPrefill] = useState<{ text: string; attachments?: Attachment[]; nonce: number } | undefined>();
  const [followKey, setFollowKey] = useState(0);
  const [scheduledOpenId, setScheduledOpenId] = useState<string | null>(null);
  const [personaView, setPersonaView] = useState<string | null>(null);
  const [onboardingAsked, setOnboardingAsked] = useState(false);
  const [toast, setToast] = useState<ToastState | null>(null);
  const updater = useUpdater();
  const historyToken = useRef(0);
  const savedCollapse = useRef<boolean | null>(null);

  const { agent, sessionId, workspace, personas } = boot;
  const inFolder = worksInProjectFolder(agent, personas);

  const refreshSessions = useCallback(() => {
    getSessions().then((sessions) => patch({ sessions }), () => patch({ sessions: [] }));
    getRecentWorkspaces().then((projects) => patch({ projects }), () => patch({ projects: [] }));
  }, [patch]);
  const refreshSettings = useCallback(() => {
    getSettings().then((s) => setModelSettings((before) => readModelSettings(s, before)), () => undefined);
  }, []);

  const onEffect = (effect: LiveEffect) => {
    switch (effect.kind) {
      case 'ready':
        if (effect.model) patch({ model: effect.model });
        if (effect.mode) setMode(effect.mode);
        if (effect.trust) setTrust(effect.trust);
        if (effect.workspace && !boot.workspace) patch({ workspace: effect.workspace });
        return;
      case 'model':
        return patch({ model: effect.model });
      case 'railRefresh':
        return setRailKey((k) => k + 1);
      case 'memoryChanged':
        return announceMemoryChanged();
      case 'turnDone':
        pendingRun.turnDone();
        return refreshSessions();
    }
  };

  const socketEnabled = !boot.booting && (!inFolder || Boolean(workspace));
  const conversation = useConversation({
    enabled: socketEnabled,
    sessionId,
    workspace,
    agent,
    locale,
    unattended,
    onEffect,
  });
  const { state, connected } = conversation;
  const released = useSplashReleased(boot.booting, connected, boot.folderChoice, boot.gaveUp);

  // Start-up: the restored history becomes the first transcript.
  const booted = useRef(false);
  useEffect(() => {
    if (boot.booting || booted.current) return;
    booted.current = true;
    conversation.commit({ ...emptyConversation(), items: historyToItems(boot.history, locale), usage: usageFromHistory(boot.history) });
    refreshSettings();
  }, [boot.booting]);

  useEffect(() => connectEvents((event) => {
    if (event.type !== 'automation_run_started') return;
    const d = event.data ?? {};
    setToast({
      title: typeof d.task_title === 'string' && d.task_title ? d.task_title : tb('automation.defaultTitle'),
      sessionId: String(d.session_id ?? ''),
      workspace: String(d.workspace ?? ''),
      agent: typeof d.agent === 'string' && d.agent ? d.agent : MAIN_AGENT,
      time: new Date().toLocaleTimeString(locale, { hour: 'numeric', minute: '2-digit' }),
      stamp: Date.now(),
    });
    announceAutomationsChanged();
  }), []);
  useEffect(() => {
    if (shownLocale.current === locale) return;
    shownLocale.current = locale;
    syncTrayLocale(locale);
  }, [locale]);

  const setView = (next: View) => {
    setViewState(next);
    if (next !== 'scheduled') setScheduledOpenId(null);
  };
  useEffect(() => {
    if (view !== 'settings' && !boot.booting) refreshSettings();
    // The composer remounts on return to the session view and would apply a spent prefill again.
    if (view !== 'session') setPrefill(undefined);
  }, [view]);
  useEffect(() => {
    const show = () => setRailHidden(false);
    window.addEventListener(OPEN_ARTIFACT, show);
    return () => window.removeEventListener(OPEN_ARTIFACT, show);
  }, []);
  const openSettings = (tab?: string) => {
    if (tab) setSettingsTab(tab);
    setViewState('settings');
  };
  const toggleSidebar = () => {
    savedCollapse.current = null;
    setPeek(false);
    setCollapsed((c) => {
      storeNavCollapsed(!c);
      return !c;
    });
  };
  useEffect(() => installShortcuts({ toggleSidebar, openSettings: () => openSettings() }), []);
  useEffect(() => {
    const unlisten = onOpenSettings(() => openSettings('appearance'));
    return () => void unlisten.then((stop) => stop());
  }, []);
  useEffect(() => {
    window.addEventListener(PERSONAS_CHANGED, refreshSessions);
    return () => window.removeEventListener(PERSONAS_CHANGED, refreshSessions);
  }, [refreshSessions]);
  useEffect(() => {
    const open = () => setOnboardingAsked(true);
    window.addEventListener(OPEN_ONBOARDING, open);
    return () => window.removeEventListener(OPEN_ONBOARDING, open);
  }, []);

  useInterval(refreshSessions, timing.sessionsMs, !boot.booting);
  const reloadInbox = useCallback(() => {
    getInbox(sessionId, 'pending').then((items) => setPendingInbox(items as InboxItem[]), () => setPendingInbox([]));
    getUnattended(sessionId).then(setUnattended, () => setUnattended(false));
  }, [sessionId]);
  useInterval(reloadInbox, timing.inboxMs, !boot.booting && view === 'session', [sessionId, railKey]);
  useEffect(() => {
    if (agent !== MAIN_AGENT || view !== 'session' || boot.booting) return setArtifactCount(0);
    getArtifacts(sessionId).then((list) => setArtifactCount(list.length), () => undefined);
  }, [agent, view, sessionId, railKey, boot.booting]);
  useEffect(() => {
    if (view === 'session' && !boot.booting) rememberLastSession(agent, sessionId, workspace);
  }, [view, agent, sessionId, workspace, boot.booting]);
  useEffect(() => {
    const surfaces = modelSettings.surfaces;
    if ((agent === 'chat' && surfaces.chat === false) || (agent === 'code' && surfaces.code === false)) patch({ agent: MAIN_AGENT });
  }, [agent, modelSettings.surfaces]);

  // --- changing conversation ---
  const clearConversation = () => conversation.commit(emptyConversation());
  const loadHistory = (id: string) => {
    const token = ++historyToken.current;
    getSessionMessages(id).then(
      (history) => {
        if (token !== historyToken.current) return;
        conversation.update((s) => ({ ...s, items: historyToItems(history, locale), usage: usageFromHistory(history) }));
      },
      () => {
        if (token === historyToken.current) conversation.update((s) => ({ ...s, items: [], usage: emptyConversation().usage }));
      },
    );
  };
  const newSession = (nextAgent?: string) => {
    setViewState('session');
    historyToken.current++;
    clearConversation();
    const target = nextAgent || agent;
    const targetInFolder = worksInProjectFolder(target, personas);
    const changes: Partial<typeof boot> = { sessionId: newSessionId() };
    if (target !== agent) {
      changes.agent = target;
      if (targetInFolder) {
        changes.workspace = null;
        setBranch(null);
      }
      changes.folderChoice = targetInFolder;
    }
    if (!targetInFolder) changes.workspace = null;
    patch(changes);
    setFollowKey((k) => k + 1);
  };
  const openSession = (id: string, nextWorkspace?: string | null, nextAgent?: string) => {
    setViewState('session');
    conversation.update((s) => ({ ...emptyConversation(), items: s.items, usage: s.usage }));
    const target = nextAgent || agent;
    const changes: Partial<typeof boot> = { sessionId: id, agent: target };
    if (!worksInProjectFolder(target, personas)) changes.folderChoice = false;
    if (nextWorkspace && nextWorkspace !== workspace) {
      changes.workspace = nextWorkspace;
      setBranch(null);
    }
    patch(changes);
    loadHistory(id);
    setFollowKey((k) => k + 1);
  };
  const newProjectFor = (nextAgent?: string) => {
    setViewState('session');
    historyToken.current++;
    clearConversation();
    setBranch(null);
    setNewProject(true);
    patch({ ...(nextAgent ? { agent: nextAgent } : {}), workspace: null, sessionId: newSessionId(), folderChoice: true });
  };
  const startFresh = () => {
    historyToken.current++;
    clearConversation();
    patch({ sessionId: newSessionId() });
  };
  const rename = async (id: string, title: string) => {
    const answer = await renameSession(id, title).catch(() => null);
    if (answer?.ok) refreshSessions();
  };
  const setFlag = async (id: string, flag: 'pinned' | 'archived', value: boolean) => {
    await setSessionFlags(id, { [flag]: value }).catch(() => null);
    refreshSessions();
    if (flag === 'archived' && value && id === sessionId) startFresh();
  };
  const remove = async (id: string) => {
    const answer = await deleteSession(id).catch(() => null);
    if (!answer?.ok) return;
    refreshSessions();
    if (id === sessionId) startFresh();
  };
  // --- actions on the open conversation ---
  const send = (text: string, attachments: Attachment[] = [], skill?: string) => {
    const shown = skill ? `/${skill}${text ? ` ${text}` : ''}` : text;
    conversation.update((s) => ({
      ...s,
      items: [...s.items, { kind: 'user', text: shown, ts: Date.now() / 1000, ...(attachments.length ? { attachments } : {}) }],
    }));
    conversation.session.current?.userMessage(text, attachments, boot.model, skill);
    setFollowKey((k) => k + 1);
  };
  const pendingRun = usePendingRun({ sessionId, connected, send, openSession });
  const retry = () => {
    conversation.update((s) => ({ ...s, running: true }));
    conversation.session.current?.retry();
  };
  const undoMemory = async (id: number, previous?: string) => {
    await (previous !== undefined ? updateMemory(id, previous) : deleteMemory(id)).catch(() => undefined);
    announceMemoryChanged();
    conversation.update((s) => ({ ...s, items: s.items.map((i) => (i.kind === 'memory' && i.id === id ? { ...i, undone: true } : i)) }));
  };
  const answerQuestion = (answer: string): boolean => {
    const session = conversation.session.current;
    // Record the answer only once it went out, so an unsent one leaves its card open.
    if (!connected || !session || !session.respondQuestion(answer)) return false;
    conversation.update((s) => ({ ...s, items: resolveLatest(s.items, 'question', answer) }));
    setPendingInbox((items) => items.filter((i) => i.kind !== 'question'));
    return true;
  };
  const resolveInbox = async (id: string, resolution: string) => {
    const answer = await resolveInboxItem(id, resolution).catch(() => null);
    reloadInbox();
    refreshSessions();
    return Boolean(answer);
  };
  const changeUnattended = async (on: boolean) => {
    await sendUnattended(sessionId, on).catch(() => undefined);
    setUnattended(on);
    if (on) announceInboxUnlock();
  };
  const chooseFolder = (path: string, chosenBranch: string | null) => {
    historyToken.current++;
    clearConversation();
    setBranch(chosenBranch);
    setNewProject(false);
    patch({ workspace: path, folderChoice: false, sessionId: newSessionId() });
    refreshSessions();
  };
  const onPreviewChange = (open: boolean) => {
    if (open) {
      if (savedCollapse.current === null) savedCollapse.current = collapsed;
      setPeek(false);
      setCollapsed(true);
    } else if (savedCollapse.current !== null) {
      setCollapsed(savedCollapse.current);
      savedCollapse.current = null;
    }
  };

  const finishOnboarding = (choice: FinishChoice | 'gallery') => {
    setOnboardingAsked(false);
    patch({ onboarding: false });
    getHealth().then((h) => typeof h?.model === 'string' && h.model && patch({ model: h.model }), () => undefined);
    refreshSettings();
    if (choice === 'gallery') openSettings('personas');
    else if (choice === 'automations') setView('scheduled');
    else if (choice === 'work') {
      newSession();
      setTimeout(() => setRailHidden(false), 80);
    }
  };

  if (!released) return <Splash restoring={boot.restoring} overlay={overlay} />;

  const classes = ['app', overlay.on ? 'shell-overlay' : '', collapsed ? 'sidebar-collapsed' : ''].filter(Boolean).join(' ');
  const sidebar = (
    <Sidebar
      agent={agent}
      workspace={workspace}
      sessionId={sessionId}
      surfaces={modelSettings.surfaces}
      sessions={boot.sessions}
      collapsed={collapsed}
      view={view}
      onToggleCollapsed={toggleSidebar}
      onNewSession={newSession}
      onOpenSession={openSession}
      onNewProject={newProjectFor}
      onRename={rename}
      onDelete={remove}
      onArchive={(id, v) => setFlag(id, 'archived', v)}
      onPin={(id, v) => setFlag(id, 'pinned', v)}
      onSearch={() => setSearchOpen(true)}
      onShowView={(next, arg) => {
        if (next === 'settings') openSettings(arg ?? 'appearance');
        else {
          if (next === 'scheduled') setScheduledOpenId(arg ?? null);
          setView(next);
        }
      }}
    />
  );
  return (
    <div className={classes} data-testid="first-screen" data-view={view}>
      {overlay.simulated && <SimulatedWindowButtons />}
      {!collapsed && sidebar}
      {collapsed && (
        <SidebarPeek
          peek={peek}
          sessionView={view === 'session'}
          onPeek={setPeek}
          onDock={toggleSidebar}
        >
          {sidebar}
        </SidebarPeek>
      )}
      <main className="main">
        {view === 'session' && (
          <SessionView
            boot={boot}
            state={state}
            connected={connected}
            mode={mode}
            branch={branch}
            newProject={newProject}
            modelSettings={modelSettings}
            unattended={unattended}
            pendingInbox={pendingInbox}
            railHidden={railHidden}
            railKey={railKey}
            artifactCount={artifactCount}
            collapsed={collapsed}
            followKey={followKey}
            prefill={prefill}
            runTask={pendingRun.runTask}
            trust={trust}
            session={conversation.session}
            onCloseTrust={() => setTrust(null)}
            onToggleSidebar={toggleSidebar}
            onNewSession={() => newSession()}
            onSearch={() => setSearchOpen(true)}
            onToggleRail={() => setRailHidden((h) => !h)}
            onShowRail={() => setRailHidden(false)}
            onSend={send}
            onRetry={retry}
            onUndoMemory={undoMemory}
            onInterrupt={() => conversation.session.current?.interrupt()}
            onModeChange={(next) => {
              setMode(next);
              conversation.session.current?.setMode(next);
            }}
            onModelChange={(next) => {
              if (state.running) return;
              patch({ model: next });
              conversation.session.current?.setModel(next);
            }}
            onUnattendedChange={changeUnattended}
            onAnswerQuestion={answerQuestion}
            onResolveInbox={resolveInbox}
            onResolveLatest={(kind, value) => conversation.update((s) => ({ ...s, items: resolveLatest(s.items, kind, String(value)) }))}
            onDropInboxKind={(kind) => setPendingInbox((items) => items.filter((i) => i.kind !== kind))}
            onPlanMode={setMode}
            onOpenSettings={openSettings}
            onChooseFolder={chooseFolder}
            onCancelFolder={() => patch({ folderChoice: false })}
            onPrefill={(text) => setPrefill((p) => ({ text, nonce: (p?.nonce ?? 0) + 1 }))}
            onBackToRuns={() => {
              setScheduledOpenId(pendingRun.runTask?.id ?? null);
              setView('scheduled');
            }}
            onPreviewChange={onPreviewChange}
            onOpenIntegrations={() => setView('integrations')}
          />
        )}
        {view === 'settings' && (
          <SettingsScreen
            initialTab={settingsTab}
            updater={updater}
            onOpenPersona={(id) => {
              setPersonaView(id);
              setView('persona');
            }}
            onCreateSkill={(description) => {
              newSession();
              setPrefill((p) => ({ text: createSkillPrompt(locale, description), nonce: (p?.nonce ?? 0) + 1 }));
            }}
          />
        )}
        {view === 'scheduled' && <ScheduledScreen openId={scheduledOpenId} onOpenRun={pendingRun.openRun} onRunNow={pendingRun.runNow} />}
        {view === 'integrations' && <IntegrationsScreen />}
        {view === 'inbox' && <InboxScreen onOpenSession={(id, ws, ag) => openSession(id, ws || null, ag)} />}
        {view === 'audit' && <AuditScreen />}
        {view === 'persona' && personaView && (
          <PersonaScreen personaId={personaView} onBack={() => openSettings('personas')} onOpenIntegrations={() => setView('integrations')} />
        )}
        {view !== 'session' && view !== 'settings' && view !== 'scheduled' && view !== 'integrations' && view !== 'inbox' && view !== 'audit' && view !== 'persona' && (
          <section className="view-placeholder" data-testid={`view-${view}`} data-open-id={scheduledOpenId ?? ''}>
            <h1>{t(VIEW_TITLES[view])}</h1>
          </section>
        )}
      </main>
      <UpdateBanner updater={updater} />
      {searchOpen && (
        <SearchPalette
          sessions={boot.sessions}
          personas={personas}
          onOpen={(s) => openSession(s.session_id, s.workspace, s.agent)}
          onClose={() => setSearchOpen(false)}
        />
      )}
      {(boot.onboarding || onboardingAsked) && <OnboardingScreen onDone={finishOnboarding} />}
      {toast && (
        <AutomationToast
          toast={toast}
          durationMs={timing.toastMs}
          onClose={() => setToast(null)}
          onView={() => {
            openSession(toast.sessionId, toast.workspace, toast.agent);
            setToast(null);
          }}
        />
      )}
    </div>
  );
}

const VIEW_TITLES = {
  scheduled: 'sidebar.automations',
  integrations: 'sidebar.connectors',
  audit: 'sidebar.activity',
  inbox: 'sidebar.inbox',
  persona: 'settings.personas',
} as const;

