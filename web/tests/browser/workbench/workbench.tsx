// A test page that mounts the composer, the prompt slot and the rail on one live session, with
// just enough state keeping to feed them (the real conversation view does much more).
import { useEffect, useMemo, useState } from 'react';
import { createRoot } from 'react-dom/client';
import { Session, type ServerMessage } from '../../../src/api';
import { QuestionCard, type InboxItem } from '../../../src/cards';
import { Composer } from '../../../src/composer';
import { promptAnswers, PromptSlot, type AnyItem } from '../../../src/prompts';
import { SessionRail } from '../../../src/rail';
import '../../../src/styles/index.css';

const params = new URLSearchParams(location.search);
const SESSION = params.get('session') ?? 's-welcome';
const AGENT = params.get('agent') ?? 'fennim';

const PROMPTS: Record<string, (d: Record<string, any>) => AnyItem> = {
  permission_required: (d) => ({
    kind: 'approval',
    name: d.name,
    args: d.arguments ?? {},
    reason: d.reason,
    category: d.category,
  }),
  directory_requested: (d) => ({
    kind: 'dirreq',
    reason: d.reason ?? '',
    path: d.path ?? '',
    writable: d.writable === true,
  }),
  plan_proposed: (d) => ({ kind: 'planreq', plan: d.plan ?? '' }),
  question_requested: (d) => ({
    kind: 'question',
    question: d.question ?? '',
    options: d.options ?? [],
    allow_text: d.allow_text !== false,
    multi: Boolean(d.multi),
    header: d.header ?? '',
    questions: d.questions ?? [],
  }),
};

function Workbench() {
  const [items, setItems] = useState<AnyItem[]>([]);
  const [running, setRunning] = useState(false);
  const [connected, setConnected] = useState(false);
  const [refreshKey, setRefreshKey] = useState(0);
  const [tools, setTools] = useState<string[]>([]);
  const [mode, setMode] = useState('interactive');
  const session = useMemo(
    () =>
      new Session(SESSION, '', AGENT, {
        onOpen: () => setConnected(true),
        onClose: () => setConnected(false),
        onEvent: ({ type, data }: ServerMessage) => {
          if (type === 'ready') setConnected(true);
          if (type === 'turn_start') setRunning(true);
          if (type === 'turn_done') {
            setRunning(false);
            setRefreshKey((k) => k + 1);
          }
          if (type === 'tool_proposed') setTools((t) => [...t, String(data.name)]);
          if (type === 'tool_finished') setRefreshKey((k) => k + 1);
          if (PROMPTS[type]) setItems((list) => [...list, PROMPTS[type](data)]);
        },
      }),
    [],
  );
  useEffect(() => () => session.close(), [session]);
  const resolveLatest = (kind: string, value: unknown) =>
    setItems((list) => {
      const at = list.map((i) => i.kind === kind && i.resolved === undefined).lastIndexOf(true);
      return at < 0 ? list : list.map((item, i) => (i === at ? { ...item, resolved: value } : item));
    });
  const answers = promptAnswers(session, { resolveLatest, onPlanMode: setMode });
  const slot = (
    <PromptSlot
      items={items}
      unattended={false}
      onApprove={answers.onApprove}
      onRespondDirectory={answers.onRespondDirectory}
      onRespondPlan={answers.onRespondPlan}
      renderQuestion={(q) => (
        <QuestionCard item={q as InboxItem} compact onResolve={(_id, answer) => answers.onRespondQuestion(answer)} />
      )}
    />
  );
  return (
    <div style={{ display: 'flex', height: '100vh' }}>
      <main style={{ flex: 1, display: 'flex', flexDirection: 'column', justifyContent: 'flex-end' }}>
        <Composer
          sessionId={SESSION}
          workspace=""
          mode={mode}
          model="openai:gpt-5.6-sol"
          models={['openai:gpt-5.6-sol', 'anthropic:claude-opus-5']}
          modelLabels={{}}
          running={running}
          connected={connected}
          modelReady
          unattended={false}
          usage={{ byModel: {}, context: 0 }}
          contextBar={false}
          resetKey={SESSION}
          approvalSlot={slot}
          onSend={(text, attachments, skill) => {
            setRunning(true);
            session.userMessage(text, attachments, undefined, skill);
          }}
          onInterrupt={() => session.interrupt()}
          onModeChange={(m) => {
            setMode(m);
            session.setMode(m);
          }}
          onModelChange={(m) => session.setModel(m)}
          onConnectModel={() => undefined}
          onConfigureVoiceInput={() => ((window as any).__configureVoice = ((window as any).__configureVoice ?? 0) + 1)}
        />
      </main>
      <SessionRail
        active
        sessionId={SESSION}
        refreshKey={refreshKey}
        toolNames={tools}
        todo={[]}
        running={running}
        showArtifacts
      />
    </div>
  );
}

createRoot(document.getElementById('root')!).render(<Workbench />);
