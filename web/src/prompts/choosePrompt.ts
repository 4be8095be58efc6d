import type { AnyItem, ApprovalItem, DirRequestItem, PlanRequestItem, QuestionItem } from './promptItems';

export type SlotChoice<Inbox = unknown> =
  | { kind: 'planreq'; item: PlanRequestItem }
  | { kind: 'dirreq'; item: DirRequestItem }
  | { kind: 'approval'; item: ApprovalItem }
  | { kind: 'question'; item: QuestionItem }
  | { kind: 'inbox'; item: Inbox }
  | { kind: 'none' };

/** Slot priority, highest first; questions are passed over while unattended. */
export const SLOT_ORDER = ['planreq', 'dirreq', 'approval', 'question'] as const;

function newestOpen(items: readonly AnyItem[], kind: string): AnyItem | undefined {
  for (let i = items.length - 1; i >= 0; i--) {
    const item = items[i];
    if (item.kind === kind && (item.resolved === undefined || item.resolved === null)) return item;
  }
  return undefined;
}

export function choosePrompt<Inbox>(
  items: readonly AnyItem[],
  unattended: boolean,
  inbox: readonly Inbox[],
): SlotChoice<Inbox> {
  if (!unattended) {
    for (const kind of SLOT_ORDER) {
      const item = newestOpen(items, kind);
      if (item) return { kind, item } as unknown as SlotChoice<Inbox>;
    }
  }
  return inbox.length > 0 ? { kind: 'inbox', item: inbox[0] } : { kind: 'none' };
}

/** A live question drawn as the conversation's inbox-like question card. */
export function questionAsInboxItem(item: QuestionItem) {
  return {
    id: 'live-question',
    kind: 'question',
    title: item.question,
    body: '',
    state: 'pending',
    options: item.options,
    allow_text: item.allow_text,
    multi: item.multi,
    header: item.header,
    questions: item.questions,
  };
}
