/** Each handler says whether the answer went out; a false one leaves its card open. */
export interface PromptAnswers {
  onApprove: (decision: string) => boolean;
  onRespondDirectory: (granted: boolean, path: string, writable: boolean) => boolean;
  onRespondPlan: (approved: boolean, mode?: 'interactive' | 'auto', feedback?: string) => boolean;
  onRespondQuestion: (answer: unknown) => boolean;
}

/**
 * The session's answer calls: true when sent, the send id when it waits for the socket, false or
 * nothing when there is no socket to take it.
 */
export type SendReceipt = boolean | string | undefined;

export interface AnswerSender {
  approve: (decision: string) => SendReceipt;
  respondDirectory: (granted: boolean, path?: string, writable?: boolean) => SendReceipt;
  respondPlan: (approved: boolean, mode?: 'interactive' | 'auto', feedback?: string) => SendReceipt;
  respondQuestion: (answer: unknown) => SendReceipt;
}

const accepted = (receipt: SendReceipt): receipt is true | string =>
  receipt === true || (typeof receipt === 'string' && receipt !== '');
const waitingId = (receipt: true | string) => (typeof receipt === 'string' ? receipt : undefined);

export interface AnswerHooks {
  /** Records the answer on the latest open item of that kind (the card disappears at once). */
  resolveLatest: (kind: 'approval' | 'dirreq' | 'planreq' | 'question', value: unknown, sendId?: string) => void;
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
      const receipt = session.approve(decision);
      if (!accepted(receipt)) return false;
      hooks.resolveLatest('approval', decision, waitingId(receipt));
      hooks.dropInboxKind?.('approval');
      return true;
    },
    onRespondDirectory(granted, path, writable) {
      const receipt = session.respondDirectory(granted, path.trim() || undefined, writable);
      if (!accepted(receipt)) return false;
      hooks.resolveLatest('dirreq', granted ? 'granted' : 'denied', waitingId(receipt));
      hooks.dropInboxKind?.('directory');
      return true;
    },
    onRespondPlan(approved, mode, feedback) {
      const receipt = session.respondPlan(approved, mode, feedback?.trim() || undefined);
      if (!accepted(receipt)) return false;
      hooks.resolveLatest('planreq', approved ? 'approved' : 'rejected', waitingId(receipt));
      hooks.dropInboxKind?.('plan');
      if (approved && mode) hooks.onPlanMode?.(mode);
      return true;
    },
    onRespondQuestion(answer) {
      const receipt = session.respondQuestion(answer);
      if (!accepted(receipt)) return false;
      hooks.resolveLatest('question', answer, waitingId(receipt));
      hooks.dropInboxKind?.('question');
      return true;
    },
  };
}
