import type { Updater } from '../settings/useUpdater';
import { useI18n } from '../i18n/useI18n';
import type { usePendingRun } from '../scheduled/usePendingRun';
import { useApp } from './AppContext';
import { SessionView } from './conversation/SessionView';
import { createSkillPrompt } from './createSkillPrompt';
import {
  AuditScreen,
  InboxScreen,
  IntegrationsScreen,
  PersonaScreen,
  ScheduledScreen,
  SettingsScreen,
} from './screens';

interface Props {
  updater: Updater;
  pendingRun: ReturnType<typeof usePendingRun>;
}

/** The screen the window's view names, beside the sidebar. */
export function MainView({ updater, pendingRun }: Props) {
  const { locale } = useI18n();
  const { state, dispatch, actions } = useApp();
  const { view } = state;
  return (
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
        <ScheduledScreen openId={state.scheduledOpenId} onOpenRun={pendingRun.openRun} onRunNow={pendingRun.runNow} />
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
  );
}
