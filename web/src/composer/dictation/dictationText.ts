export const LEVEL_BARS = 14;
export const LEVEL_POLL_MS = 100;
export const CLOCK_MS = 250;

export interface VoiceStatus {
  supported?: boolean;
  model_verified?: boolean;
  test_passed?: boolean;
  recording?: boolean;
  [field: string]: unknown;
}

export const dictationReady = (s: VoiceStatus | null) => Boolean(s?.supported && s.model_verified && s.test_passed);

/** The transcript appended to the typed text with one space. */
export function appendTranscript(text: string, transcript: string): string {
  const spoken = transcript.trim();
  if (!spoken) return text;
  return text.trim() ? `${text.trimEnd()} ${spoken}` : spoken;
}

export const pushLevel = (history: readonly number[], level: number) => [...history, level].slice(-LEVEL_BARS);

/** Bar i of 14 shows history[length − 14 + i] (0 where there is none). */
export const barHeights = (history: readonly number[]) =>
  Array.from({ length: LEVEL_BARS }, (_, i) => Math.round(4 + 24 * (history[history.length - LEVEL_BARS + i] ?? 0)));

export function clockText(seconds: number): string {
  const whole = Math.max(0, Math.floor(seconds));
  return `${Math.floor(whole / 60)}:${String(whole % 60).padStart(2, '0')}`;
}
