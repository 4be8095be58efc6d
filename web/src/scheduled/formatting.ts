// Times and count texts of the automation screens.
import { scheduledCatalog } from '../i18n/feature/scheduledCatalog';
import { describeScheduleParts, statusWordKey } from './cron';
import { formatDateTime } from '../shared/dates';

type Key = (typeof scheduledCatalog.keys)[number];
export type TranslateScheduled = (key: Key, values?: Record<string, string | number>) => string;

/** Medium date and short time of Unix seconds; nothing shows "—". */
export function formatWhen(seconds: number | undefined, locale: string): string {
  return seconds ? formatDateTime(new Date(seconds * 1000), locale) : '—';
}

export function describeSchedule(record: Record<string, any>, te: TranslateScheduled, locale: string): string {
  const parts = describeScheduleParts(record);
  if (parts.kind === 'once') return te('schedule.once', { time: formatDateTime(parts.date, locale) });
  if (parts.kind === 'weekly') return `${te(parts.labelKey as Key)} · ${parts.time}`;
  return parts.text;
}

export function statusWord(word: string, te: TranslateScheduled): string {
  const key = statusWordKey(word);
  return key ? te(key as Key) : word;
}

export const countText = (count: number, one: Key, many: Key, te: TranslateScheduled) =>
  te(count === 1 ? one : many, { count });

/** The card line: schedule or paused, next run, run count, last status. */
export function cardLine(record: Record<string, any>, te: TranslateScheduled, locale: string): string {
  const parts = [
    record.enabled ? describeSchedule(record, te, locale) : te('status.paused'),
    te('status.next', { time: formatWhen(record.next_run, locale) }),
    countText(Number(record.run_count ?? 0), 'status.run', 'status.runs', te),
  ];
  if (record.last_status) parts.push(te('status.last', { status: statusWord(String(record.last_status), te) }));
  return parts.join(' · ');
}
