// The page writes a moment in one of three forms, always in the page's locale; how long ago it was
// has its forms in relativeTime.ts.

/** A time of day: "9:05 AM", "09:05". */
export const formatTime = (date: Date, locale: string) =>
  date.toLocaleTimeString(locale, { hour: 'numeric', minute: '2-digit' });

/** A day: "Dec 12, 2026", "12 déc. 2026". */
export const formatDate = (date: Date, locale: string) => date.toLocaleDateString(locale, { dateStyle: 'medium' });

/** A day and its time: "Dec 12, 2026, 9:05 AM". */
export const formatDateTime = (date: Date, locale: string) =>
  date.toLocaleString(locale, { dateStyle: 'medium', timeStyle: 'short' });

/** A date from Unix seconds, an ISO text or milliseconds; null when it does not read as one. */
export function readDate(value: unknown): Date | null {
  if (typeof value === 'number' && Number.isFinite(value)) return new Date(value < 1e12 ? value * 1000 : value);
  if (typeof value === 'string' && value.trim()) {
    const date = new Date(value);
    return Number.isNaN(date.getTime()) ? null : date;
  }
  return null;
}
