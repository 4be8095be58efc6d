import { useEffect, useState, type ReactNode } from 'react';
import { conversationCatalog } from '../i18n/feature/conversationCatalog';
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
  /** A handler returning false says the answer could not be sent; the card then stays open. */
  onApprove: (decision: string) => boolean | void;
  onRespondDirectory: (granted: boolean, path: string, writable: boolean) => boolean | void;
  onRespondPlan: (approved: boolean, mode?: 'interactive' | 'auto', feedback?: string) => boolean | void;
  renderQuestion?: (question: ReturnType<typeof questionAsInboxItem>) => ReactNode;
  renderInboxItem?: (item: Inbox) => ReactNode;
}

export function PromptSlot<Inbox>(props: PromptSlotProps<Inbox>) {
  const tb = conversationCatalog.useFeatureI18n();
  const choice = choosePrompt(props.items, props.unattended, props.inboxItems ?? []);
  const shown = 'item' in choice ? choice.item : null;
  const [notSent, setNotSent] = useState(false);
  useEffect(() => setNotSent(false), [shown]);
  // Wraps an answer handler so a failed send is said next to the card that stays open.
  const reporting =
    <A extends unknown[]>(handler: (...args: A) => boolean | void) =>
    (...args: A) => {
      const sent = handler(...args);
      setNotSent(sent === false);
      return sent;
    };
  const onApprove = reporting(props.onApprove);
  const onRespondDirectory = reporting(props.onRespondDirectory);
  const onRespondPlan = reporting(props.onRespondPlan);
  const card = (() => {
    switch (choice.kind) {
      case 'planreq':
        return <PlanCard item={choice.item} onRespond={onRespondPlan} />;
      case 'dirreq':
        return <FolderRequestCard item={choice.item} onRespond={onRespondDirectory} />;
      case 'approval':
        return <ApprovalCard item={choice.item} onApprove={onApprove} runContext={props.runContext ?? null} compact />;
      case 'question':
        return props.renderQuestion?.(questionAsInboxItem(choice.item)) ?? null;
      case 'inbox':
        return props.renderInboxItem?.(choice.item) ?? null;
      default:
        return null;
    }
  })();
  if (!card) return null;
  // An answer that never reached the agent reopened its prompt.
  const reopened = shown !== null && typeof (shown as { unsent?: unknown }).unsent === 'string';
  return (
    <div className="prompt-slot" data-testid="prompt-slot" data-kind={choice.kind}>
      {card}
      {(notSent || reopened) && (
        <p className="prompt-not-sent" role="alert">
          {tb(notSent ? 'question.notSent' : 'prompt.unsent')}
        </p>
      )}
    </div>
  );
}
