import { needsWorkspace, worksInProjectFolder } from '../app/agents';
import { useApp } from '../app/AppContext';
import { Splash } from '../app/Splash';
import { Composer } from '../composer/Composer';
import { conversationCatalog } from '../i18n/feature/conversationCatalog';
import { useI18n } from '../i18n/useI18n';
import { ConnectionLine } from './ConnectionLine';
import { ConversationPane, FolderGatePane, SessionPrompts, SessionSideRail, TrustPrompt } from './lazyConversation';
import { TopBar } from './TopBar';
import '../composer/composer.css';
import '../rail/railColumn.css';

const PLACEHOLDERS = { code: 'composer.codePlaceholder', chat: 'composer.chatPlaceholder' } as const;

function SessionComposer() {
  const { t } = useI18n();
  const tb = conversationCatalog.useFeatureI18n();
  const { state, boot, conversation, actions, starting } = useApp();
  const { agent, sessionId, workspace, personas, model } = boot;
  const settings = state.modelSettings;
  const placeholder = Object.hasOwn(PLACEHOLDERS, agent)
    ? tb(PLACEHOLDERS[agent as keyof typeof PLACEHOLDERS])
    : t('composer.placeholder');
  return (
    <div className="composer-area">
      <ConnectionLine status={conversation.status} onReconnect={conversation.reconnect} />
      <Composer
        sessionId={sessionId}
        workspace={needsWorkspace(agent, personas) ? (workspace ?? undefined) : undefined}
        mode={state.mode}
        model={model}
        models={settings.models}
        modelLabels={settings.modelLabels}
        running={conversation.state.running}
        connected={conversation.canSend}
        modelReady={settings.modelReady}
        unattended={state.unattended}
        onUnattendedChange={agent === 'chat' ? undefined : actions.changeUnattended}
        usage={conversation.state.usage}
        contextWindow={settings.contextWindows[model]}
        contextBar={settings.contextBar}
        placeholder={placeholder}
        prefill={state.prefill}
        resetKey={sessionId}
        approvalSlot={starting ? undefined : <SessionPrompts />}
        onSend={(text, attachments, skill) => actions.send(text, attachments, skill)}
        onInterrupt={actions.interrupt}
        onModeChange={actions.changeMode}
        onModelChange={actions.changeModel}
        onConnectModel={() => actions.openSettings('models')}
        onConfigureVoiceInput={() => actions.openSettings('voice')}
      />
    </div>
  );
}

/** The open conversation: top bar, transcript, composer and side rail, or the folder gate. */
export function SessionView() {
  const { state, boot, conversation, actions, dispatch, starting } = useApp();
  const { agent, personas } = boot;

  if (!starting && boot.folderChoice && worksInProjectFolder(agent, personas)) {
    return (
      <div className="session-view" data-testid="session-view">
        <FolderGatePane />
      </div>
    );
  }

  // While the window starts, the frame as it will be with the conversation's place held, and the
  // rail keeping its width without loading anything for a conversation not yet confirmed.
  const railShown = agent !== 'chat' && !state.railHidden;
  return (
    <div className="app-main">
      <div className="session-view" data-testid="session-view">
        <TopBar
          boot={boot}
          hasItems={!starting && conversation.state.items.length > 0}
          connected={conversation.connected}
          collapsed={state.collapsed}
          railHidden={state.railHidden}
          artifactCount={state.artifactCount}
          modelLabels={state.modelSettings.modelLabels}
          onToggleSidebar={actions.toggleSidebar}
          onNewSession={() => actions.newSession()}
          onSearch={() => dispatch({ type: 'search/open', value: true })}
          onToggleRail={() => dispatch({ type: 'rail/toggle' })}
          onShowRail={() => dispatch({ type: 'rail/hidden', hidden: false })}
        />
        {starting ? <Splash restoring={boot.restoring} /> : <ConversationPane />}
        <SessionComposer />
      </div>
      {starting ? railShown && <aside className="session-rail" aria-hidden="true" /> : <SessionSideRail />}
      {!starting && <TrustPrompt />}
    </div>
  );
}
