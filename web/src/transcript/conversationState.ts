import { emptyUsage } from './usage';
import type { PlanEntry, TranscriptItem, UsageTotals } from './types';

/** The open session's transcript and live turn. */
export interface ConversationState {
  items: TranscriptItem[];
  streamingText: string;
  streamingReasoning: string;
  running: boolean;
  compacting: boolean;
  usage: UsageTotals;
  plan: PlanEntry[];
}

export const emptyConversation = (): ConversationState => ({
  items: [],
  streamingText: '',
  streamingReasoning: '',
  running: false,
  compacting: false,
  usage: emptyUsage(),
  plan: [],
});

/**
 * Marks the newest unanswered item of a kind as answered. An answer still waiting for the socket
 * carries its send id, so it can be reported sent or reopened.
 */
export function resolveLatest(
  items: TranscriptItem[],
  kind: TranscriptItem['kind'],
  value: string,
  sendId?: string,
): TranscriptItem[] {
  for (let i = items.length - 1; i >= 0; i--) {
    const item = items[i] as TranscriptItem & { resolved?: string; unsent?: string };
    if (item.kind !== kind || item.resolved !== undefined) continue;
    const { unsent: _unsent, ...open } = item;
    const next = items.slice();
    next[i] = { ...open, resolved: value, ...(sendId ? { sendId, delivery: 'queued' } : {}) } as TranscriptItem;
    return next;
  }
  return items;
}
