// The transcript items this folder reads. Structural, so the conversation's own item type fits.
export interface ApprovalItem {
  kind: 'approval';
  name: string;
  args: Record<string, any>;
  reason?: string;
  category?: string;
  standingTarget?: string;
  resolved?: string;
}

export interface DirRequestItem {
  kind: 'dirreq';
  reason: string;
  path: string;
  writable: boolean;
  resolved?: string;
}

export interface PlanRequestItem {
  kind: 'planreq';
  plan: string;
  resolved?: string;
}

export interface QuestionItem {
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
