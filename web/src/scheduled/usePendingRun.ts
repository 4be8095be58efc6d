// The shell's pending automation run: "Run now" opens the run's conversation, sends the server's
// prompt once that conversation's socket is open, and finalizes the run after its first turn.
import { useEffect, useRef, useState } from 'react';
import { finalizeAutomationRun, runAutomation } from '../api/automations';
import type { RunContext } from './AutomationDetail';
import { useLatest } from '../shared/useLatest';

interface Pending {
  sessionId: string;
  taskId: string;
  runId: string;
  prompt: string;
  sawClosed: boolean;
  sent: boolean;
}

interface Options {
  sessionId: string;
  connected: boolean;
  send: (text: string) => void;
  openSession: (id: string, workspace?: string | null, agent?: string) => void;
}

export function usePendingRun({ sessionId, connected, send, openSession }: Options) {
  const pending = useRef<Pending | null>(null);
  const [context, setContext] = useState<{ sessionId: string; task: RunContext } | null>(null);

  // `connected` still describes the previous socket in the first render after a switch, so the
  // prompt waits until this conversation has been seen closed and then open.
  const latestSend = useLatest(send);
  useEffect(() => {
    const run = pending.current;
    if (!run || run.sent || run.sessionId !== sessionId) return;
    if (!connected) run.sawClosed = true;
    else if (run.sawClosed) {
      run.sent = true;
      latestSend.current(run.prompt);
    }
  }, [sessionId, connected, latestSend]);

  const runNow = async (id: string, title: string) => {
    const answer = await runAutomation(id).catch(() => null);
    if (!answer?.ok) return;
    const runSession = String(answer.session_id ?? '');
    pending.current = {
      sessionId: runSession,
      taskId: id,
      runId: String(answer.run_id ?? ''),
      prompt: String(answer.prompt ?? ''),
      sawClosed: false,
      sent: false,
    };
    setContext({ sessionId: runSession, task: { id, title } });
    openSession(runSession, answer.workspace || null, answer.agent || undefined);
  };

  const openRun = (runSession: string, workspace: string, agent: string, task: RunContext) => {
    setContext({ sessionId: runSession, task });
    openSession(runSession, workspace || null, agent || undefined);
  };

  /** Call on every finished turn of the open conversation. */
  const turnDone = () => {
    const run = pending.current;
    if (!run || !run.sent || run.sessionId !== sessionId) return;
    pending.current = null;
    void finalizeAutomationRun(run.taskId, run.runId).catch(() => undefined);
  };

  const runTask = context && context.sessionId === sessionId ? context.task : null;
  return { runTask, runNow, openRun, turnDone };
}
