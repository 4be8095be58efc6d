import { AccessSection } from '../access/AccessSection';
import { clientMessages, type ClientMessage } from '../api/session';
import type { LinkStatus } from '../api/sessionLink';
import { MAIN_AGENT, needsWorkspace, worksInProjectFolder } from '../app/agents';
import type { BootState } from '../app/useBoot';
import { InboxCard, QuestionCard, type InboxItem } from '../cards';
import { Composer, FolderGate, StartPanel } from '../composer';
import { catalogB } from '../i18n/feature/catalogB';
import { useI18n } from '../i18n/useI18n';
import { PromptSlot, TrustDialog, promptAnswers } from '../prompts';
import { SessionRail } from '../rail';
import { TranscriptView, type ConversationState } from '../transcript';
import type { Attachment } from '../transcript/types';
import { ConnectionLine } from './ConnectionLine';
import { EmptyConversation } from './EmptyConversation';
import { RunBanner, RUN_PREFIX } from './RunBanner';
import type { ModelSettings } from './settingsRecord';
import { TopBar } from './TopBar';

type PromptKind = 'approval' | 'dirreq' | 'planreq' | 'question';

export interface SessionViewProps {
  boot: BootState;
  state: ConversationState;
  connected: boolean;
  mode: string;
  branch: string | null;
  newProject: boolean;
  modelSettings: ModelSettings;
  unattended: boolean;
  pendingInbox: InboxItem[];
  railHidden: boolean;
  railKey: number;
  artifactCount: number;
  collapsed: boolean;
  followKey: number;
  prefill?: { text: string; attachments?: Attachment[]; nonce: number };
  runTask: { id: string; title?: string } | null;
  trust: Record<string, any> | null;
  linkStatus: LinkStatus | null;
  canSend: boolean;
  postTracked: (message: ClientMessage) => { result: 'sent' | 'queued' | 'none'; sendId?: string };
  onResend: (sendId: string) => void;
  onReconnect: () => void;
  onCloseTrust: () => void;
  onToggleSidebar: () => void;
  onNewSession: () => void;
  onSearch: () => void;
  onToggleRail: () => void;
  onShowRail: () => void;
  onSend: (text: string, attachments?: Attachment[], skill?: string) => void;
  onRetry: () => void;
  onUndoMemory: (id: number, previous?: string) => void;
  onInterrupt: () => void;
  onModeChange: (mode: string) => void;
  onModelChange: (model: string) => void;
  onUnattendedChange: (on: boolean) => void;
  onAnswerQuestion: (answer: string) => boolean;
  onResolveInbox: (id: string, resolution: string) => Promise<boolean>;
  onResolveLatest: (kind: PromptKind, value: unknown, sendId?: string) => void;
  onDropInboxKind: (kind: string) => void;
  onPlanMode: (mode: string) => void;
  onOpenSettings: (tab?: string) => void;
  onChooseFolder: (path: string, branch: string | null) => void;
  onCancelFolder: () => void;
  onPrefill: (text: string) => void;
  onBackToRuns: () => void;
  onPreviewChange: (open: boolean) => void;
  onOpenIntegrations?: () => void;
  /** Grows each time the rail's access section is asked to open, for this session only. */
  accessKey: number;
  onOpenAccess: () => void;
}

// The live question's card keeps its step and answers until another question takes its place.
function openQuestionIndex(items: ConversationState['items']): number {
  for (let i = items.length - 1; i >= 0; i--) {
    const item = items[i];
    if (item.kind === 'question' && item.resolved === undefined) return i;
  }
  return -1;
}

const PLACEHOLDERS = { code: 'composer.codePlaceholder', chat: 'composer.chatPlaceholder' } as const;

export function SessionView(p: SessionViewProps) {
  const { t } = useI18n();
  const tb = catalogB.useFeatureI18n();
  const { boot, state } = p;
  const { agent, sessionId, workspace, personas } = boot;
  const inFolder = worksInProjectFolder(agent, personas);
  const wantsWorkspace = needsWorkspace(agent, personas);
  const railActive = agent !== 'chat' && !p.railHidden;
  const openAccess = p.onOpenAccess;
  const placeholder = Object.hasOwn(PLACEHOLDERS, agent) ? tb(PLACEHOLDERS[agent as keyof typeof PLACEHOLDERS]) : t('composer.placeholder');

  // True when the answer went out, its send id while it waits for the socket, false without one.
  const receipt = (message: ClientMessage) => {
    const { result, sendId } = p.postTracked(message);
    return result === 'none' ? false : (sendId ?? true);
  };
  const answers = promptAnswers(
    {
      approve: (d) => receipt(clientMessages.approve(d)),
      respondDirectory: (g, path, w) => receipt(clientMessages.respondDirectory(g, path, w)),
      respondPlan: (a, m, f) => receipt(clientMessages.respondPlan(a, m, f)),
      respondQuestion: (a) => receipt(clientMessages.respondQuestion(a)),
    },
    { resolveLatest: p.onResolveLatest, dropInboxKind: p.onDropInboxKind, onPlanMode: p.onPlanMode },
  );
  const slot = (
    <PromptSlot<InboxItem>
      items={state.items as never}
      unattended={p.unattended}
      inboxItems={p.pendingInbox}
      runContext={p.runTask}
      onApprove={answers.onApprove}
      onRespondDirectory={answers.onRespondDirectory}
      onRespondPlan={answers.onRespondPlan}
      renderQuestion={(question) => (
        <QuestionCard
          key={openQuestionIndex(state.items)}
          item={question as InboxItem}
          compact
          onResolve={(_id, answer) => p.onAnswerQuestion(answer)}
        />
      )}
      renderInboxItem={(item) => <InboxCard key={item.id} item={item} compact onResolve={p.onResolveInbox} />}
    />
  );

  if (boot.folderChoice && inFolder) {
    return (
      <div className="session-view" data-testid="session-view">
        <FolderGate create={p.newProject} onChoose={p.onChooseFolder} onCancel={p.onCancelFolder} />
      </div>
    );
  }

  const empty =
    agent === MAIN_AGENT ? (
      <StartPanel sessionId={sessionId} onOpenAccess={openAccess} onPrefill={p.onPrefill} />
    ) : (
      <EmptyConversation agent={agent} needsWorkspace={wantsWorkspace} workspace={workspace} onSend={(text) => p.onSend(text)} />
    );

  return (
    <div className="app-main">
      <div className="session-view" data-testid="session-view">
        <TopBar
          boot={boot}
          hasItems={state.items.length > 0}
          connected={p.connected}
          collapsed={p.collapsed}
          railHidden={p.railHidden}
          artifactCount={p.artifactCount}
          modelLabels={p.modelSettings.modelLabels}
          onToggleSidebar={p.onToggleSidebar}
          onNewSession={p.onNewSession}
          onSearch={p.onSearch}
          onToggleRail={p.onToggleRail}
          onShowRail={p.onShowRail}
        />
        {sessionId.startsWith(RUN_PREFIX) && <RunBanner title={p.runTask?.title} onBack={p.onBackToRuns} />}
        <TranscriptView
          state={state}
          sessionId={sessionId}
          followKey={p.followKey}
          onRetry={p.onRetry}
          onUndoMemory={p.onUndoMemory}
          onResend={p.onResend}
          empty={empty}
        />
        <div className="composer-area">
          <ConnectionLine status={p.linkStatus} onReconnect={p.onReconnect} />
          <Composer
            sessionId={sessionId}
            workspace={wantsWorkspace ? workspace ?? undefined : undefined}
            mode={p.mode}
            model={boot.model}
            models={p.modelSettings.models}
            modelLabels={p.modelSettings.modelLabels}
            running={state.running}
            connected={p.canSend}
            modelReady={p.modelSettings.modelReady}
            unattended={p.unattended}
            onUnattendedChange={agent === 'chat' ? undefined : p.onUnattendedChange}
            usage={state.usage}
            contextWindow={p.modelSettings.contextWindows[boot.model]}
            contextBar={p.modelSettings.contextBar}
            placeholder={placeholder}
            prefill={p.prefill}
            resetKey={sessionId}
            approvalSlot={slot}
            onSend={(text, attachments, skill) => p.onSend(text, attachments, skill)}
            onInterrupt={p.onInterrupt}
            onModeChange={p.onModeChange}
            onModelChange={p.onModelChange}
            onConnectModel={() => p.onOpenSettings('models')}
            onConfigureVoiceInput={() => p.onOpenSettings('voice')}
          />
        </div>
      </div>
      <SessionRail
        active={railActive}
        sessionId={sessionId}
        refreshKey={p.railKey}
        toolNames={state.items.flatMap((i) => (i.kind === 'tool' ? [i.name] : []))}
        todo={state.plan}
        running={state.running}
        showArtifacts={agent === MAIN_AGENT}
        onPreviewChange={p.onPreviewChange}
        access={
          <AccessSection
            key={sessionId}
            sessionId={sessionId}
            personaId={agent}
            projectScoped={inFolder}
            workspace={workspace ?? undefined}
            branch={p.branch}
            scratchPrimary={agent === MAIN_AGENT && !inFolder}
            openKey={p.accessKey}
            onOpenIntegrations={() => p.onOpenIntegrations?.()}
          />
        }
      />
      {p.trust && <TrustDialog request={p.trust as never} onClose={p.onCloseTrust} />}
    </div>
  );
}
