/** One model's token counts in a conversation. */
export interface UsageRecord {
  model: string | null;
  input: number;
  output: number;
  cache_read: number;
  cache_write: number;
}

/** The conversation's token totals, read as they are. */
export interface UsageTotals {
  byModel: Record<string, UsageRecord>;
  context: number;
}

export function totalTokens(totals: UsageTotals | undefined): number {
  return Object.values(totals?.byModel ?? {}).reduce(
    (sum, r) => sum + r.input + r.output + r.cache_read + r.cache_write,
    0,
  );
}

const trimZeros = (text: string) => text.replace(/\.?0+$/, '');

/** Short text of a token count: 999, 1k, 12.3k, 123k, 1.23M, 150M. */
export function formatTokens(n: number): string {
  if (typeof n !== 'number' || !Number.isFinite(n) || n <= 0) return '0';
  if (n < 1000) return String(Math.round(n));
  if (n < 1_000_000) {
    const k = n / 1000;
    return `${k < 100 ? trimZeros(k.toFixed(1)) : Math.round(k)}k`;
  }
  const m = n / 1_000_000;
  return `${m < 100 ? trimZeros(m.toFixed(2)) : Math.round(m)}M`;
}
