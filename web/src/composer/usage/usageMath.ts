import type { ModelUsage, UsageTotals } from './usageTypes';

export const totalTokens = (usage: UsageTotals | undefined) =>
  Object.values(usage?.byModel ?? {}).reduce((sum, m) => sum + m.input + m.output + m.cache_read + m.cache_write, 0);

const trimZeros = (text: string) => text.replace(/\.?0+$/, '');

/** Short text of a token count: 999, 1k, 12.3k, 123k, 1.23M, 150M. */
export function formatTokens(value: number): string {
  if (!Number.isFinite(value) || value <= 0) return '0';
  if (value < 1000) return String(Math.round(value));
  if (value < 1_000_000) {
    const k = value / 1000;
    return `${k < 100 ? trimZeros(k.toFixed(1)) : Math.round(k)}k`;
  }
  const m = value / 1_000_000;
  return `${m < 100 ? trimZeros(m.toFixed(2)) : Math.round(m)}M`;
}

export function contextPercent(context: number, contextWindow: number | undefined): number | null {
  if (!contextWindow) return null;
  return Math.min(100, Math.round((context / contextWindow) * 100));
}

export const modelLabel = (key: string, labels: Record<string, string>) =>
  labels[key] ?? (key.includes(':') ? key.slice(key.indexOf(':') + 1) : key);

/** The rows shown for one model: cache detail only when the model used the cache. */
export function usageRows(m: ModelUsage): [string, number][] {
  const cached = m.cache_read + m.cache_write > 0;
  const input: [string, number][] = cached
    ? [['uncached', m.input], ['cacheReads', m.cache_read], ['cacheWrites', m.cache_write], ['totalInput', m.input + m.cache_read + m.cache_write]]
    : [['input', m.input]];
  return [...input, ['output', m.output]];
}
