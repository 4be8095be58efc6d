import type { TranscriptItem } from './types';

export type Placement = 'none' | 'answer' | 'quiet' | 'hold';

export const ANSWER_WORDS = 40;

export function streamPlacement(streamingText: string, items: TranscriptItem[], running: boolean): Placement {
  if (!streamingText) return 'none';
  const words = streamingText.split(/\s+/).filter(Boolean).length;
  if (words >= ANSWER_WORDS || !running) return 'answer';
  for (let i = items.length - 1; i >= 0; i--) {
    const kind = items[i].kind;
    if (kind === 'notice') continue;
    return kind === 'tool' || kind === 'approval' || kind === 'assistant' ? 'quiet' : 'hold';
  }
  return 'hold';
}

export function lastNonNotice(items: TranscriptItem[]): TranscriptItem | undefined {
  for (let i = items.length - 1; i >= 0; i--) if (items[i].kind !== 'notice') return items[i];
  return undefined;
}
