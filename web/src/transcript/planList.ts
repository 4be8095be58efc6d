import type { PlanEntry } from './types';

const STATUSES: Record<string, PlanEntry['status']> = {
  pending: 'pending',
  in_progress: 'in_progress',
  done: 'done',
  completed: 'done',
};

export function normalizePlan(list: unknown): PlanEntry[] {
  if (!Array.isArray(list)) return [];
  return list.map((entry) => {
    if (!entry || typeof entry !== 'object') return { content: String(entry), status: 'pending' };
    const e = entry as Record<string, unknown>;
    const content = e.content == null ? '' : String(e.content);
    const status = typeof e.status === 'string' && Object.hasOwn(STATUSES, e.status) ? STATUSES[e.status] : 'pending';
    return { content, status };
  });
}
