// The transcript items this folder reads. Structural, so the conversation's own item type fits.

/** An answer waiting for the socket carries its send id; one that never went out reopens its
 * prompt with the answer kept in `unsent`. */
interface AnswerDelivery {
  sendId?: string;
  delivery?: 'queued' | 'unsent';
  unsent?: string;
}

export interface ApprovalItem extends AnswerDelivery {
  kind: 'approval';
  name: string;
  args: Record<string, any>;
  reason?: string;
  category?: string;
  standingTarget?: string;
  resolved?: string;
}

export interface DirRequestItem extends AnswerDelivery {
  kind: 'dirreq';
  reason: string;
  path: string;
  writable: boolean;
  resolved?: string;
}

export interface PlanRequestItem extends AnswerDelivery {
  kind: 'planreq';
  plan: string;
  resolved?: string;
}

export interface QuestionItem extends AnswerDelivery {
  kind: 'question';
  question: string;
  options: unknown[];
  allow_text: boolean;
  multi: boolean;
  header: string;
  questions: unknown[];
  resolved?: string;
}

export type PromptItem = ApprovalItem | DirRequestItem | PlanRequestItem | QuestionItem;

/** Any transcript item: only the four prompt kinds are read. */
export interface AnyItem {
  kind: string;
  resolved?: unknown;
  [field: string]: unknown;
}

export interface RunContext {
  id: string;
  title?: string;
}

export interface TrustRequest {
  required: boolean;
  requested_commands: string[];
  workspace: string;
}
