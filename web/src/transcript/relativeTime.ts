import { workspaceCatalog } from '../i18n/feature/workspaceCatalog';
import { formatDate } from '../shared/dates';

const STEPS: [limit: number, size: number, unit: Intl.RelativeTimeFormatUnit][] = [
  [60 * 60, 60, 'minute'],
  [24 * 3600, 3600, 'hour'],
  [7 * 86400, 86400, 'day'],
];

/** A connector message's age: both times in Unix seconds. */
export function relativeConnectorTime(ts: number, now: number, locale: string): string {
  const age = now - ts;
  if (age < 45) return workspaceCatalog.translate(locale, 'transcript.justNow');
  const format = new Intl.RelativeTimeFormat(locale, { style: 'narrow', numeric: 'always' });
  for (const [limit, size, unit] of STEPS) if (age < limit) return format.format(-Math.round(age / size), unit);
  return formatDate(new Date(ts * 1000), locale);
}
