export interface ModelUsage {
  model: string | null;
  input: number;
  output: number;
  cache_read: number;
  cache_write: number;
}

/** The conversation's token totals, read as they are. */
export interface UsageTotals {
  byModel: Record<string, ModelUsage>;
  context: number;
}
