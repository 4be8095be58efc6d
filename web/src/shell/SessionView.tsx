import { AccessSection } from '../access/AccessSection';
import { clientMessages, type ClientMessage } from '../api/session';
import { MAIN_AGENT, needsWorkspace, worksInProjectFolder } from '../app/agents';
import { useApp } from '../app/AppContext';
import { Splash } from '../app/Splash';
import { InboxCard, QuestionCard, type InboxItem } from '../cards';
import { Composer, FolderGate, StartPanel } from '../composer';
import { conversationCatalog } from '../i18n/feature/conversationCatalog';
import { useI18n } from '../i18n/useI18n';
import { PromptSlot, TrustDialog, promptAnswers } from '../prompts';
import { SessionRail } from '../rail';
import { TranscriptView, type ConversationState } from '../transcript';
import { ConnectionLine } from './ConnectionLine';
import { EmptyConversation } from './EmptyConversation';
import { RunBanner, RUN_PREFIX } from './RunBanner';
import { TopBar } from './TopBar';

// The live question's card keeps its step and answers until another question takes its place.
function openQuestionIndex(items: ConversationState['items']): number {
  for (let i = items.length - 1; i >= 0; i--) {
    const item = items[i];
    if (item.kind === 'question' && item.resolved === undefined) return i;
  }
  return -1;
}

/** The card the composer shows above its input: the newest open prompt, else the first inbox item. */
function SessionPrompts() {
  const { state, conversation, actions, dispatch, runTask } = useApp();
  const items = conversation.state.items;
  // True when the answer went out, its send id while it waits for the socket, false without one.
  const receipt = (message: ClientMessage) => {
    const { result, sendId } = conversation.postTracked(message);
    return result === 'none' ? false : (sendId ?? true);
  };
  const answers = promptAnswers(
    {
      approve: (d) => receipt(clientMessages.approve(d)),
      respondDirectory: (g, path, w) => receipt(clientMessages.respondDirectory(g, path, w)),
      respondPlan: (a, m, f) => receipt(clientMessages.respondPlan(a, m, f)),
      respondQuestion: (a) => receipt(clientMessages.respondQuestion(a)),
    },
    {
      resolveLatest: actions.resolvePrompt,
      dropInboxKind: (kind) => dispatch({ type: 'inbox/dropKind', kind }),
      onPlanMode: (mode) => dispatch({ type: 'mode/set', mode }),
    },
  );
  return (
    <PromptSlot<InboxItem>
      items={items as never}
      unattended={state.unattended}
      inboxItems={state.pendingInbox}
      runContext={runTask}
      onApprove={answers.onApprove}
      onRespondDirectory={answers.onRespondDirectory}
      onRespondPlan={answers.onRespondPlan}
      renderQuestion={(question) => (
        <QuestionCard
          key={openQuestionIndex(items)}
          item={question as InboxItem}
          compact
          onResolve={(_id, answer) => actions.answerQuestion(answer)}
        />
      )}
      renderInboxItem={(item) => <InboxCard key={item.id} item={item} compact onResolve={actions.resolveInbox} />}
    />
  );
}

const PLACEHOLDERS = { code: 'composer.codePlaceholder', chat: 'composer.chatPlaceholder' } as const;

function SessionComposer() {
  const { t } = useI18n();
  const tb = conversationCatalog.useFeatureI18n();
  const { state, boot, conversation, actions } = useApp();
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
        approvalSlot={<SessionPrompts />}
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

function SessionSideRail() {
  const { state, boot, conversation, actions, dispatch } = useApp();
  const { agent, sessionId, workspace, personas } = boot;
  const items = conversation.state.items;
  return (
    <SessionRail
      active={agent !== 'chat' && !state.railHidden}
      sessionId={sessionId}
      refreshKey={state.railKey}
      toolNames={items.flatMap((i) => (i.kind === 'tool' ? [i.name] : []))}
      todo={conversation.state.plan}
      running={conversation.state.running}
      showArtifacts={agent === MAIN_AGENT}
      onPreviewChange={(open) => dispatch({ type: 'preview/changed', open })}
      access={
        <AccessSection
          key={sessionId}
          sessionId={sessionId}
          personaId={agent}
          projectScoped={worksInProjectFolder(agent, personas)}
          workspace={workspace ?? undefined}
          branch={state.branch}
          scratchPrimary={agent === MAIN_AGENT && !worksInProjectFolder(agent, personas)}
          openKey={state.access.sessionId === sessionId ? state.access.key : 0}
          onOpenIntegrations={() => actions.showView('integrations')}
        />
      }
    />
  );
}

/** The open conversation: top bar, transcript, composer and side rail, or the folder gate. */
export function SessionView() {
  const { state, boot, conversation, actions, dispatch, runTask, onBackToRuns, starting } = useApp();
  const { agent, sessionId, workspace, personas } = boot;
  const items = conversation.state.items;

  if (!starting && boot.folderChoice && worksInProjectFolder(agent, personas)) {
    return (
      <div className="session-view" data-testid="session-view">
        <FolderGate create={state.newProject} onChoose={actions.chooseFolder} onCancel={() => actions.cancelFolder()} />
      </div>
    );
  }

  const topBar = (
    <TopBar
      boot={boot}
      hasItems={!starting && items.length > 0}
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
  );

  // While the window starts: the frame as it will be, the conversation's place held, and the rail
  // keeping its width without loading anything for a conversation the server has not confirmed.
  if (starting) {
    return (
      <div className="app-main">
        <div className="session-view" data-testid="session-view">
          {topBar}
          <Splash restoring={boot.restoring} />
          <SessionComposer />
        </div>
        {agent !== 'chat' && !state.railHidden && <aside className="session-rail" aria-hidden="true" />}
      </div>
    );
  }

  const empty =
    agent === MAIN_AGENT ? (
      <StartPanel
        sessionId={sessionId}
        onOpenAccess={actions.openAccess}
        onPrefill={(text) => actions.prefillComposer(text)}
      />
    ) : (
      <EmptyConversation
        agent={agent}
        needsWorkspace={needsWorkspace(agent, personas)}
        workspace={workspace}
        onSend={(text) => actions.send(text)}
      />
    );

  return (
    <div className="app-main">
      <div className="session-view" data-testid="session-view">
        {topBar}
        {sessionId.startsWith(RUN_PREFIX) && <RunBanner title={runTask?.title} onBack={onBackToRuns} />}
        <TranscriptView
          state={conversation.state}
          sessionId={sessionId}
          followKey={state.followKey}
          onRetry={actions.retry}
          onUndoMemory={actions.undoMemory}
          onResend={conversation.resend}
          empty={empty}
        />
        <SessionComposer />
      </div>
      <SessionSideRail />
      {state.trust && (
        <TrustDialog request={state.trust} onClose={() => dispatch({ type: 'trust/set', trust: null })} />
      )}
    </div>
  );
}
