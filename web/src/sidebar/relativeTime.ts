const UNITS: [limitSeconds: number, unit: Intl.RelativeTimeFormatUnit, size: (s: number) => number][] = [
  [3600, 'minute', (s) => Math.floor(s / 60)],
  [86400, 'hour', (s) => Math.floor(s / 3600)],
  [7 * 86400, 'day', (s) => Math.floor(s / 86400)],
  [30 * 86400, 'week', (s) => Math.floor(Math.floor(s / 86400) / 7)],
  [365 * 86400, 'month', (s) => Math.floor(Math.floor(s / 86400) / 30)],
];

/** A session's age as a past relative time, or '' when `updated_at` is not a date. */
export function sessionAge(updatedAt: unknown, nowMs: number, locale: string): string {
  const then = Date.parse(String(updatedAt ?? ''));
  if (Number.isNaN(then)) return '';
  const s = Math.max(0, Math.floor((nowMs - then) / 1000));
  const format = new Intl.RelativeTimeFormat(locale, { style: 'narrow', numeric: 'auto' });
  if (s < 60) return format.format(0, 'second');
  for (const [limit, unit, size] of UNITS) if (s < limit) return format.format(-size(s), unit);
  return format.format(-Math.floor(Math.floor(s / 86400) / 365), 'year');
}
