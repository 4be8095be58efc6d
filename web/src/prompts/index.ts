/**
 * Prompt cards and the composer's approval slot.
 *
 * <PromptSlot
 *   items={transcriptItems}          // all items; open approval/dirreq/planreq/question are read
 *   unattended={boolean}
 *   inboxItems={pendingInboxOfSession}
 *   runContext={{id, title} | null}  // open automation run, for "Allow every time"
 *   onApprove={(decision) => …}      // "once" | "deny" | "always_tool" | "always_command" | "always_task"
 *   onRespondDirectory={(granted, path, writable) => …}
 *   onRespondPlan={(approved, mode?, feedback?) => …}
 *   renderQuestion={(questionAsInboxItem) => <QuestionCard compact … />}   // the conversation's card
 *   renderInboxItem={(inboxItem) => <InboxCard compact … />}
 * />
 * The slot picks ONE card, in this order: newest open plan, folder request, approval, question
 * (questions as an inbox-like item with id "live-question"); while unattended, or with none of
 * those, the first pending inbox item. `choosePrompt` is the same rule as a pure function.
 *
 * `promptAnswers(session, {resolveLatest, dropInboxKind?, onPlanMode?})` builds the three answer
 * handlers (record on the item first, then send the exact socket message).
 *
 * <TrustDialog request={command_trust} onClose={() => …} />  — open when ready.command_trust.required.
 * ApprovalCard, FolderRequestCard, PlanCard are exported for use outside the slot.
 */
import './prompts.css';
export { PromptSlot, type PromptSlotProps } from './PromptSlot';
export { choosePrompt, questionAsInboxItem, type SlotChoice } from './choosePrompt';
export { promptAnswers, type PromptAnswers } from './promptAnswers';
export { ApprovalCard } from './approval/ApprovalCard';
export { FolderRequestCard } from './FolderRequestCard';
export { PlanCard } from './PlanCard';
export { TrustDialog } from './TrustDialog';
export type * from './promptItems';
