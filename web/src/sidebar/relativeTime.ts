import { AGO_FORMS, writeAgo } from '../shared/relativeTime';

/** A session's age as a past relative time, or '' when `updated_at` is not a date. */
export function sessionAge(updatedAt: unknown, nowMs: number, locale: string): string {
  const then = Date.parse(String(updatedAt ?? ''));
  return Number.isNaN(then) ? '' : writeAgo(AGO_FORMS.listed, then, nowMs, locale);
}
