import type { Session } from '../api';

export interface PromptAnswers {
  onApprove: (decision: string) => void;
  onRespondDirectory: (granted: boolean, path: string, writable: boolean) => void;
  onRespondPlan: (approved: boolean, mode?: 'interactive' | 'auto', feedback?: string) => void;
  onRespondQuestion: (answer: unknown) => void;
}

export interface AnswerHooks {
  /** Records the answer on the latest open item of that kind (the card disappears at once). */
  resolveLatest: (kind: 'approval' | 'dirreq' | 'planreq' | 'question', value: unknown) => void;
  /** Removes the session's pending inbox items of that kind from the page's copy. */
  dropInboxKind?: (kind: 'approval' | 'directory' | 'plan' | 'question') => void;
  /** An approved plan that carries a mode also sets the composer's mode (no set_mode message). */
  onPlanMode?: (mode: string) => void;
}

/** The answer handlers: record on the item first, then send on the session socket. */
export function promptAnswers(session: Pick<Session, 'approve' | 'respondDirectory' | 'respondPlan' | 'respondQuestion'>, hooks: AnswerHooks): PromptAnswers {
  return {
    onApprove(decision) {
      hooks.resolveLatest('approval', decision);
      hooks.dropInboxKind?.('approval');
      session.approve(decision);
    },
    onRespondDirectory(granted, path, writable) {
      hooks.resolveLatest('dirreq', granted ? 'granted' : 'denied');
      hooks.dropInboxKind?.('directory');
      session.respondDirectory(granted, path.trim() || undefined, writable);
    },
    onRespondPlan(approved, mode, feedback) {
      hooks.resolveLatest('planreq', approved ? 'approved' : 'rejected');
      hooks.dropInboxKind?.('plan');
      if (approved && mode) hooks.onPlanMode?.(mode);
      session.respondPlan(approved, mode, feedback?.trim() || undefined);
    },
    onRespondQuestion(answer) {
      hooks.resolveLatest('question', answer);
      hooks.dropInboxKind?.('question');
      session.respondQuestion(answer);
    },
  };
}
