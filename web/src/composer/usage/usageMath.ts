import type { UsageRecord as ModelUsage, UsageTotals } from '../../shared/usage/tokens';

export { formatTokens, totalTokens } from '../../shared/usage/tokens';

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
    ? [
        ['uncached', m.input],
        ['cacheReads', m.cache_read],
        ['cacheWrites', m.cache_write],
        ['totalInput', m.input + m.cache_read + m.cache_write],
      ]
    : [['input', m.input]];
  return [...input, ['output', m.output]];
}
