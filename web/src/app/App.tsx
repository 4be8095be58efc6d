import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { connectEvents } from '../api/eventSocket';
import type { ServerMessage } from '../api/session';
import { getSessionMessages, getSessions, type SessionSummary } from '../api/sessions';
import { invokeOptional, syncTrayLocale } from '../boot/bridge';
import { onOpenSettings } from '../boot/events';
import { isDesktopShell, overlayTitleBar } from '../boot/platform';
import { installShortcuts } from '../boot/windowHandlers';
import { providerLogoForModel } from '../assets/brandAssets';
import { useI18n } from '../i18n/useI18n';
import { worksInProjectFolder } from './agents';
import { Conversation } from './Conversation';
import { readHistory } from './historyView';
import { newSessionId } from './newSessionId';
import { SettingsView } from './SettingsView';
import { Sidebar } from './Sidebar';
import { Splash } from './Splash';
import { SimulatedWindowButtons } from './TitleBarOverlay';
import { useBoot } from './useBoot';
import { useSessionSocket } from './useSessionSocket';
import { useSplashReleased } from './useSplash';

type View = 'session' | 'settings';

export function App() {
  const { t, locale } = useI18n();
  const [boot, patch] = useBoot();
  const shownLocale = useRef(locale);
  const [view, setView] = useState<View>('session');
  const [collapsed, setCollapsed] = useState(false);
  const [live, setLive] = useState('');
  const overlay = useMemo(() => overlayTitleBar(), []);

  useEffect(() => connectEvents(() => undefined), []);
  // The page load already relabelled the tray; follow later changes.
  useEffect(() => {
    if (shownLocale.current === locale) return;
    shownLocale.current = locale;
    syncTrayLocale(locale);
  }, [locale]);
  useEffect(
    () => installShortcuts({ toggleSidebar: () => setCollapsed((c) => !c), openSettings: () => setView('settings') }),
    [],
  );
  useEffect(() => {
    const unlisten = onOpenSettings(() => setView('settings'));
    return () => void unlisten.then((stop) => stop());
  }, []);

  const refreshSessions = useCallback(() => {
    getSessions().then((sessions) => patch({ sessions }), () => undefined);
  }, [patch]);

  const onMessage = useCallback(
    (message: ServerMessage) => {
      if (message.type === 'assistant_delta') setLive((text) => text + String(message.data.text ?? ''));
      if (message.type === 'turn_start') setLive('');
      if (message.type === 'model_changed' && message.data.model) patch({ model: String(message.data.model) });
      if (message.type === 'turn_done') {
        setLive('');
        refreshSessions();
        getSessionMessages(boot.sessionId).then((history) => patch({ history }), () => undefined);
      }
    },
    [boot.sessionId, patch, refreshSessions],
  );

  const socketEnabled = !boot.booting && (!worksInProjectFolder(boot.agent, boot.personas) || Boolean(boot.workspace));
  const connected = useSessionSocket(socketEnabled, boot.sessionId, boot.workspace, boot.agent, onMessage);
  const released = useSplashReleased(boot.booting, connected, boot.folderChoice, boot.gaveUp);

  const openSession = (session: SessionSummary) => {
    setView('session');
    setLive('');
    patch({ sessionId: session.session_id, agent: session.agent || boot.agent, workspace: session.workspace || null, history: [] });
    getSessionMessages(session.session_id).then((history) => patch({ history }), () => undefined);
  };
  const newSession = () => {
    setView('session');
    setLive('');
    patch({ sessionId: newSessionId(), history: [] });
  };

  if (!released) return <Splash restoring={boot.restoring} overlay={overlay} />;

  const current = boot.sessions.find((s) => s.session_id === boot.sessionId);
  const providerLogo = providerLogoForModel(boot.model);
  const startDrag = (event: React.PointerEvent) => {
    if (!isDesktopShell() || event.button !== 0 || (event.target as HTMLElement).closest('button')) return;
    void invokeOptional('start_window_drag');
  };
  const classes = ['app', overlay.on ? 'shell-overlay' : '', collapsed ? 'sidebar-collapsed' : ''].filter(Boolean).join(' ');
  return (
    <div className={classes} data-testid="first-screen">
      {overlay.simulated && <SimulatedWindowButtons />}
      {!collapsed && (
        <Sidebar
          sessions={boot.sessions}
          currentId={boot.sessionId}
          onOpen={openSession}
          onNew={newSession}
          onSettings={() => setView('settings')}
        />
      )}
      <main className="main">
        {view === 'settings' ? (
          <SettingsView onClose={() => setView('session')} />
        ) : (
          <>
            <header className="main-topbar" onPointerDown={startDrag}>
              <span className="main-title">{current?.title || t('sidebar.newSession')}</span>
              <span className="model-label" data-connected={connected ? 'true' : 'false'}>
                {providerLogo && <img src={providerLogo} width={14} height={14} alt="" />}
                {boot.model}
              </span>
            </header>
            <Conversation entries={readHistory(boot.history)} live={live} />
          </>
        )}
      </main>
    </div>
  );
}
