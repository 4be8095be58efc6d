// The cron texts the page writes and reads: minute, hour, "*", "*", day of week.

export type Frequency = 'daily' | 'weekdays' | 'weekends';
export type DayKey = 'mon' | 'tue' | 'wed' | 'thu' | 'fri' | 'sat' | 'sun' | 'weekdays' | 'daily';

export const DAY_OPTIONS: readonly { key: DayKey; cron: string }[] = [
  { key: 'mon', cron: '1' },
  { key: 'tue', cron: '2' },
  { key: 'wed', cron: '3' },
  { key: 'thu', cron: '4' },
  { key: 'fri', cron: '5' },
  { key: 'sat', cron: '6' },
  { key: 'sun', cron: '0' },
  { key: 'weekdays', cron: '1-5' },
  { key: 'daily', cron: '*' },
];

const FREQUENCY_DAYS: Record<Frequency, string> = { daily: '*', weekdays: '1-5', weekends: '0,6' };

const intOr = (text: string | undefined, fallback: number) => {
  const n = parseInt(text ?? '', 10);
  return Number.isNaN(n) ? fallback : n;
};

export function quickStartCron(day: string, time: string): string {
  const [h, m] = time.split(':');
  const dow = DAY_OPTIONS.find((d) => d.key === day)?.cron ?? '*';
  return `${intOr(m, 0)} ${intOr(h, 9)} * * ${dow}`;
}

export function scheduleCron(time: string, frequency: string): string {
  const [h, m] = (time || '09:00').split(':');
  return `${intOr(m, 0)} ${intOr(h, 0)} * * ${FREQUENCY_DAYS[frequency as Frequency] ?? '*'}`;
}

const clamp = (n: number, max: number) => Math.min(max, Math.max(0, n));
const two = (n: number) => String(n).padStart(2, '0');
/** "HH:MM" of a cron text's hour and minute fields, each kept within its range. */
const cronTime = (minute: string | undefined, hour: string | undefined, fallbackHour: number) =>
  `${two(clamp(intOr(hour, fallbackHour), 23))}:${two(clamp(intOr(minute, 0), 59))}`;

export function parseScheduleCron(cron: string): { time: string; frequency: Frequency } {
  const parts = cron.trim().split(/\s+/);
  if (parts.length !== 5) return { time: '09:00', frequency: 'daily' };
  const [minute, hour, , , dow] = parts;
  const time = cronTime(minute, hour, 9);
  const frequency: Frequency = dow === '1-5' ? 'weekdays' : dow === '0,6' || dow === '6,0' ? 'weekends' : 'daily';
  return { time, frequency };
}

export type ScheduleText =
  { kind: 'once'; date: Date } | { kind: 'weekly'; labelKey: string; time: string } | { kind: 'server'; text: string };

const DOW_LABELS: Record<string, string> = {
  '*': 'schedule.everyDay',
  '1-5': 'schedule.weekdays',
  '0,6': 'schedule.weekends',
  '6,0': 'schedule.weekends',
  ...Object.fromEntries(DAY_OPTIONS.filter((d) => /^\d$/.test(d.cron)).map((d) => [d.cron, `day.${d.key}`])),
};

/** What a card says about an automation's schedule; the view turns it into text. */
export function describeScheduleParts(record: {
  schedule?: string;
  schedule_raw?: { cron?: string; fire_at?: string };
}): ScheduleText {
  const raw = record.schedule_raw ?? {};
  if (typeof raw.fire_at === 'string' && raw.fire_at) {
    const date = new Date(raw.fire_at);
    if (!Number.isNaN(date.getTime())) return { kind: 'once', date };
  }
  const parts = typeof raw.cron === 'string' ? raw.cron.trim().split(/\s+/) : [];
  if (parts.length === 5 && parts[2] === '*' && parts[3] === '*' && Object.hasOwn(DOW_LABELS, parts[4])) {
    const time = cronTime(parts[0], parts[1], 0);
    return { kind: 'weekly', labelKey: DOW_LABELS[parts[4]], time };
  }
  return { kind: 'server', text: record.schedule ?? '' };
}

const STATUS_WORDS: Record<string, string> = {
  running: 'status.running',
  completed: 'status.completed',
  success: 'status.completed',
  ok: 'status.completed',
  failed: 'status.failed',
  error: 'status.failed',
  schedule: 'status.scheduled',
  scheduled: 'status.scheduled',
  manual: 'status.manual',
  catchup: 'status.catchup',
};

/** Catalog key of a status or trigger word, or null when the word is shown unchanged. */
export const statusWordKey = (word: string): string | null =>
  Object.hasOwn(STATUS_WORDS, word) ? STATUS_WORDS[word] : null;
