import type { TranscriptItem } from './types';

export type PromptKind = 'approval' | 'dirreq' | 'planreq' | 'question';
const PROMPT_KINDS: ReadonlySet<string> = new Set<PromptKind>(['approval', 'dirreq', 'planreq', 'question']);

type Marked = TranscriptItem & { sendId?: string; delivery?: string; resolved?: string; unsent?: string };

const withoutMarks = (item: Marked): TranscriptItem => {
  const { sendId: _id, delivery: _delivery, ...rest } = item;
  return rest as TranscriptItem;
};

/**
 * The messages that went out after all: their marks go. A message that waited starts the next
 * turn, so it moves behind whatever arrived while it waited (its turn's echo then finds it last).
 */
export function markDelivered(items: TranscriptItem[], ids: readonly string[]): TranscriptItem[] {
  if (ids.length === 0) return items;
  const sent = new Set(ids);
  const kept: TranscriptItem[] = [];
  const moved: TranscriptItem[] = [];
  for (const item of items) {
    const marked = item as Marked;
    if (!marked.sendId || !sent.has(marked.sendId)) kept.push(item);
    else if (item.kind === 'user') moved.push(withoutMarks(marked));
    else kept.push(withoutMarks(marked));
  }
  if (kept.length === items.length && kept.every((item, i) => item === items[i])) return items;
  // Messages still waiting stay behind the one that went out before them.
  const stillWaiting = kept.findIndex((item) => item.kind === 'user' && (item as Marked).delivery);
  const at = stillWaiting < 0 ? kept.length : stillWaiting;
  return [...kept.slice(0, at), ...moved, ...kept.slice(at)];
}

/**
 * The messages that never went out. A message stays where it is, marked unsent; an answer to a
 * prompt reopens the prompt (the agent still waits for it) and keeps the answer that was given.
 */
export function markUnsent(items: TranscriptItem[], ids: readonly string[]): TranscriptItem[] {
  if (ids.length === 0) return items;
  const lost = new Set(ids);
  let changed = false;
  const next = items.map((item) => {
    const marked = item as Marked;
    if (!marked.sendId || !lost.has(marked.sendId)) return item;
    changed = true;
    if (item.kind === 'user') return { ...item, delivery: 'unsent' as const };
    const { resolved, ...open } = withoutMarks(marked) as Marked;
    return { ...open, ...(resolved !== undefined ? { unsent: resolved } : {}) } as TranscriptItem;
  });
  return changed ? next : items;
}

/** Marks an unsent message as waiting again, under a new id. */
export function markQueuedAgain(items: TranscriptItem[], oldId: string, newId: string): TranscriptItem[] {
  return items.map((item) => {
    const marked = item as Marked;
    return marked.sendId === oldId ? ({ ...item, sendId: newId, delivery: 'queued' } as TranscriptItem) : item;
  });
}

/** Items the stored history holds too (once sent); everything else exists only on this page. */
const storedKind = (item: TranscriptItem) =>
  (item.kind === 'user' || item.kind === 'assistant' || item.kind === 'tool' || item.kind === 'connector') &&
  !(item as Marked).delivery;

const pageOnly = (item: TranscriptItem) => PROMPT_KINDS.has(item.kind) || item.kind === 'memory';

/**
 * After a lost socket is back: the stored history is the truth for what the agent did meanwhile.
 * Prompts and memory notes, which history does not keep, stay after the same number of stored
 * items as before; messages still waiting to go out stay at the end.
 */
export function mergeAfterReconnect(current: TranscriptItem[], stored: TranscriptItem[]): TranscriptItem[] {
  const anchored: Array<{ after: number; item: TranscriptItem }> = [];
  const waiting: TranscriptItem[] = [];
  let count = 0;
  for (const item of current) {
    if ((item as Marked).delivery && item.kind === 'user') waiting.push(item);
    else if (storedKind(item)) count++;
    else if (pageOnly(item)) anchored.push({ after: count, item });
  }
  const merged: TranscriptItem[] = [];
  let seen = 0;
  let next = 0;
  const placeUpTo = (limit: number) => {
    while (next < anchored.length && anchored[next].after <= limit) merged.push(anchored[next++].item);
  };
  placeUpTo(0);
  for (const item of stored) {
    merged.push(item);
    if (storedKind(item)) placeUpTo(++seen);
  }
  while (next < anchored.length) merged.push(anchored[next++].item);
  return [...merged, ...waiting];
}
