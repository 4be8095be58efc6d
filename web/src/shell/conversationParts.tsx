// The parts of the open conversation that the first screen does not draw: the transcript, the
// prompt cards above the composer, the side rail and the folder gate. They arrive in one file
// after the first paint, and the start-up waits for them before it shows a conversation.
import { AccessSection } from '../access/AccessSection';
import { clientMessages, type ClientMessage } from '../api/session';
import { MAIN_AGENT, needsWorkspace, worksInProjectFolder } from '../app/agents';
import { useApp } from '../app/AppContext';
import { InboxCard, QuestionCard, type InboxItem } from '../cards';
import { FolderGate } from '../composer/gate/FolderGate';
import { StartPanel } from '../composer/start/StartPanel';
import { PromptSlot, TrustDialog, promptAnswers } from '../prompts';
import { SessionRail } from '../rail';
import { TranscriptView } from '../transcript/TranscriptView';
import type { ConversationState } from '../transcript/conversationState';
import { EmptyConversation } from './EmptyConversation';
import { RunBanner, RUN_PREFIX } from './RunBanner';

// The live question's card keeps its step and answers until another question takes its place.
function openQuestionIndex(items: ConversationState['items']): number {
  for (let i = items.length - 1; i >= 0; i--) {
    const item = items[i];
    if (item.kind === 'question' && item.resolved === undefined) return i;
  }
  return -1;
}

/** The card the composer shows above its input: the newest open prompt, else the first inbox item. */
export function SessionPrompts() {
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

/** The transcript of the open conversation, or the greeting of an empty one. */
export function ConversationPane() {
  const { state, boot, conversation, actions, runTask, onBackToRuns } = useApp();
  const { agent, sessionId, workspace, personas } = boot;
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
    <>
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
    </>
  );
}

export function SessionSideRail() {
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

/** The dialog that asks to trust the workspace's commands, while the session asks for it. */
export function TrustPrompt() {
  const { state, dispatch } = useApp();
  if (!state.trust) return null;
  return <TrustDialog request={state.trust} onClose={() => dispatch({ type: 'trust/set', trust: null })} />;
}

export function FolderGatePane() {
  const { state, actions } = useApp();
  return (
    <FolderGate create={state.newProject} onChoose={actions.chooseFolder} onCancel={() => actions.cancelFolder()} />
  );
}
