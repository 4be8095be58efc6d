/** Each handler says whether the answer went out; a false one leaves its card open. */
export interface PromptAnswers {
  onApprove: (decision: string) => boolean;
  onRespondDirectory: (granted: boolean, path: string, writable: boolean) => boolean;
  onRespondPlan: (approved: boolean, mode?: 'interactive' | 'auto', feedback?: string) => boolean;
  onRespondQuestion: (answer: unknown) => boolean;
}

/** The session's answer calls: true when sent or queued, false or nothing when not. */
export interface AnswerSender {
  approve: (decision: string) => boolean | undefined;
  respondDirectory: (granted: boolean, path?: string, writable?: boolean) => boolean | undefined;
  respondPlan: (approved: boolean, mode?: 'interactive' | 'auto', feedback?: string) => boolean | undefined;
  respondQuestion: (answer: unknown) => boolean | undefined;
}

export interface AnswerHooks {
  /** Records the answer on the latest open item of that kind (the card disappears at once). */
  resolveLatest: (kind: 'approval' | 'dirreq' | 'planreq' | 'question', value: unknown) => void;
  /** Removes the session's pending inbox items of that kind from the page's copy. */
  dropInboxKind?: (kind: 'approval' | 'directory' | 'plan' | 'question') => void;
  /** An approved plan that carries a mode also sets the composer's mode (no set_mode message). */
  onPlanMode?: (mode: string) => void;
}

/**
 * The answer handlers: send on the session socket, then record on the item. An answer that could
 * not be sent (the socket is closed) records nothing, so its card stays open to be answered again.
 */
export function promptAnswers(session: AnswerSender, hooks: AnswerHooks): PromptAnswers {
  return {
    onApprove(decision) {
      if (session.approve(decision) !== true) return false;
      hooks.resolveLatest('approval', decision);
      hooks.dropInboxKind?.('approval');
      return true;
    },
    onRespondDirectory(granted, path, writable) {
      if (session.respondDirectory(granted, path.trim() || undefined, writable) !== true) return false;
      hooks.resolveLatest('dirreq', granted ? 'granted' : 'denied');
      hooks.dropInboxKind?.('directory');
      return true;
    },
    onRespondPlan(approved, mode, feedback) {
      if (session.respondPlan(approved, mode, feedback?.trim() || undefined) !== true) return false;
      hooks.resolveLatest('planreq', approved ? 'approved' : 'rejected');
      hooks.dropInboxKind?.('plan');
      if (approved && mode) hooks.onPlanMode?.(mode);
      return true;
    },
    onRespondQuestion(answer) {
      if (session.respondQuestion(answer) !== true) return false;
      hooks.resolveLatest('question', answer);
      hooks.dropInboxKind?.('question');
      return true;
    },
  };
}
