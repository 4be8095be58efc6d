export { formatTokens, totalTokens } from '../shared/usage/tokens';
import type { UsageTotals } from './types';

export const emptyUsage = (): UsageTotals => ({ byModel: {}, context: 0 });

const count = (value: unknown) => (typeof value === 'number' && Number.isFinite(value) && value > 0 ? value : 0);

export function addUsage(totals: UsageTotals, usage: unknown): UsageTotals {
  const u = usage && typeof usage === 'object' ? (usage as Record<string, unknown>) : {};
  const model = typeof u.model === 'string' && u.model !== '' ? u.model : null;
  const key = model ?? 'unknown';
  const [input, output, cacheRead, cacheWrite] = [
    count(u.input),
    count(u.output),
    count(u.cache_read),
    count(u.cache_write),
  ];
  const before = totals.byModel[key] ?? { model, input: 0, output: 0, cache_read: 0, cache_write: 0 };
  return {
    byModel: {
      ...totals.byModel,
      [key]: {
        model: before.model,
        input: before.input + input,
        output: before.output + output,
        cache_read: before.cache_read + cacheRead,
        cache_write: before.cache_write + cacheWrite,
      },
    },
    context: input + cacheRead + cacheWrite,
  };
}

export function usageFromHistory(messages: unknown[]): UsageTotals {
  let totals = emptyUsage();
  for (const m of Array.isArray(messages) ? messages : []) {
    const message = m as Record<string, unknown> | null;
    if (message && message.role === 'assistant' && message.usage) totals = addUsage(totals, message.usage);
  }
  return totals;
}
