import type { ItemOf, TranscriptItem } from './types';

export type Block =
  | { kind: 'item'; item: TranscriptItem; index: number }
  | { kind: 'steps'; items: TranscriptItem[]; live: boolean; first: number };

const GROUPED = (item: TranscriptItem) =>
  item.kind === 'tool' || item.kind === 'assistant' || (item.kind === 'approval' && item.resolved !== undefined);
const PROMPT = (item: TranscriptItem) =>
  (item.kind === 'approval' || item.kind === 'dirreq' || item.kind === 'planreq' || item.kind === 'question') &&
  item.resolved === undefined;

function closeGroup(group: { items: TranscriptItem[]; first: number }, live: boolean, out: Block[]) {
  if (group.items.length === 0) return;
  let end = group.items.length;
  const keepTrailing = live && group.items.some((i) => i.kind !== 'assistant');
  if (!keepTrailing) while (end > 0 && group.items[end - 1].kind === 'assistant') end--;
  const body = group.items.slice(0, end);
  if (body.some((i) => i.kind !== 'assistant')) out.push({ kind: 'steps', items: body, live, first: group.first });
  else body.forEach((item, k) => out.push({ kind: 'item', item, index: group.first + k }));
  group.items.slice(end).forEach((item, k) => out.push({ kind: 'item', item, index: group.first + end + k }));
}

/** Tool steps and their narration fold into step groups; other items stand alone. */
export function groupItems(items: TranscriptItem[], running: boolean): Block[] {
  const out: Block[] = [];
  let group = { items: [] as TranscriptItem[], first: 0 };
  items.forEach((item, index) => {
    if (GROUPED(item)) {
      if (group.items.length === 0) group.first = index;
      group.items.push(item);
    } else if (!PROMPT(item)) {
      closeGroup(group, false, out);
      group = { items: [], first: 0 };
      out.push({ kind: 'item', item, index });
    }
  });
  closeGroup(group, running, out);
  return out;
}

export type StepEntry =
  | { kind: 'narration'; text: string }
  | { kind: 'step'; tool: ItemOf<'tool'>; approval?: ItemOf<'approval'> }
  | { kind: 'ask'; approval: ItemOf<'approval'> };

/** A group's entries, with each approval attached to the nearest step of its tool or asked on its own. */
export function stepEntries(items: TranscriptItem[]): StepEntry[] {
  const entries: StepEntry[] = [];
  const stepAt = new Map<number, StepEntry & { kind: 'step' }>();
  items.forEach((item, position) => {
    if (item.kind === 'assistant' && item.text) entries.push({ kind: 'narration', text: item.text });
    if (item.kind === 'tool') {
      const entry = { kind: 'step' as const, tool: item };
      stepAt.set(position, entry);
      entries.push(entry);
    }
  });
  const asks: { at: number; entry: StepEntry }[] = [];
  items.forEach((item, position) => {
    if (item.kind !== 'approval') return;
    let best = -1;
    for (const [at, entry] of stepAt) {
      if (entry.tool.name !== item.name || entry.approval) continue;
      const closer =
        best < 0 ||
        Math.abs(at - position) < Math.abs(best - position) ||
        (Math.abs(at - position) === Math.abs(best - position) && at < best);
      if (closer) best = at;
    }
    if (best >= 0 && item.resolved !== 'deny') {
      stepAt.get(best)!.approval = item;
      return;
    }
    const before = items.slice(0, position).filter((i) => i.kind !== 'approval').length;
    asks.push({ at: before, entry: { kind: 'ask', approval: item } });
  });
  // Insert from the back so earlier indices stay valid.
  for (const ask of asks.reverse()) entries.splice(Math.min(ask.at, entries.length), 0, ask.entry);
  return entries;
}

export function retryNoticeIndex(items: TranscriptItem[]): number {
  for (let i = items.length - 1; i >= 0; i--) {
    const item = items[i];
    if (item.kind !== 'notice') return -1;
    if (item.retriable) return i;
    if (item.tone !== 'info') return -1;
  }
  return -1;
}
