import type { ReactNode } from 'react';
import { ApprovalCard } from './approval/ApprovalCard';
import { choosePrompt, questionAsInboxItem } from './choosePrompt';
import { FolderRequestCard } from './FolderRequestCard';
import { PlanCard } from './PlanCard';
import type { AnyItem, RunContext } from './promptItems';

export interface PromptSlotProps<Inbox = unknown> {
  items: readonly AnyItem[];
  unattended: boolean;
  inboxItems?: readonly Inbox[];
  runContext?: RunContext | null;
  onApprove: (decision: string) => void;
  onRespondDirectory: (granted: boolean, path: string, writable: boolean) => void;
  onRespondPlan: (approved: boolean, mode?: 'interactive' | 'auto', feedback?: string) => void;
  renderQuestion?: (question: ReturnType<typeof questionAsInboxItem>) => ReactNode;
  renderInboxItem?: (item: Inbox) => ReactNode;
}

export function PromptSlot<Inbox>(props: PromptSlotProps<Inbox>) {
  const choice = choosePrompt(props.items, props.unattended, props.inboxItems ?? []);
  const card = (() => {
    switch (choice.kind) {
      case 'planreq':
        return <PlanCard item={choice.item} onRespond={props.onRespondPlan} />;
      case 'dirreq':
        return <FolderRequestCard item={choice.item} onRespond={props.onRespondDirectory} />;
      case 'approval':
        return <ApprovalCard item={choice.item} onApprove={props.onApprove} runContext={props.runContext ?? null} compact />;
      case 'question':
        return props.renderQuestion?.(questionAsInboxItem(choice.item)) ?? null;
      case 'inbox':
        return props.renderInboxItem?.(choice.item) ?? null;
      default:
        return null;
    }
  })();
  if (!card) return null;
  return (
    <div className="prompt-slot" data-testid="prompt-slot" data-kind={choice.kind}>
      {card}
    </div>
  );
}
