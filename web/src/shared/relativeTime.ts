import { formatDate } from './dates';

type Unit = 'minute' | 'hour' | 'day' | 'week' | 'month' | 'year';

const MINUTE = 60;
const HOUR = 60 * MINUTE;
const DAY = 24 * HOUR;
const SECONDS: Record<Unit, number> = {
  minute: MINUTE,
  hour: HOUR,
  day: DAY,
  week: 7 * DAY,
  month: 30 * DAY,
  year: 365 * DAY,
};

export interface AgoForm {
  /** Younger than this many seconds, the moment is now. */
  nowUnder: number;
  /** Each unit counts while the age is under its limit: whole units passed, at least one, never rounded up. */
  steps: readonly (readonly [unit: Unit, under: number])[];
  /** Past the last step: that unit with no limit, or the day itself. */
  beyond: Unit | 'date';
  style: 'narrow' | 'long';
  /** 'auto' lets the locale say "now" and "yesterday"; 'always' keeps numbers and takes the caller's "just now". */
  numeric: 'auto' | 'always';
}

/** The ways the page writes how long ago something happened, each named for where it is shown. */
export const AGO_FORMS = {
  /** A conversation in the list: "now", "5m ago", "yesterday", "2w ago", "3mo ago", "2y ago". */
  listed: {
    nowUnder: MINUTE,
    steps: [
      ['minute', HOUR],
      ['hour', DAY],
      ['day', 7 * DAY],
      ['week', 30 * DAY],
      ['month', 365 * DAY],
    ],
    beyond: 'year',
    style: 'narrow',
    numeric: 'auto',
  },
  /** A message from a connector: "just now", "5m ago", "3h ago", "2d ago", then its day. */
  arrived: {
    nowUnder: 45,
    steps: [
      ['minute', HOUR],
      ['hour', DAY],
      ['day', 7 * DAY],
    ],
    beyond: 'date',
    style: 'narrow',
    numeric: 'always',
  },
  /** A sender's last message: "just now", minutes, hours for two days, then days. */
  lastHeard: {
    nowUnder: 90,
    steps: [
      ['minute', HOUR],
      ['hour', 2 * DAY],
    ],
    beyond: 'day',
    style: 'narrow',
    numeric: 'always',
  },
  /** A provider's last use, in words: "now", "5 minutes ago", "yesterday", "3 days ago". */
  lastUsed: {
    nowUnder: 90,
    steps: [
      ['minute', HOUR],
      ['hour', 2 * DAY],
    ],
    beyond: 'day',
    style: 'long',
    numeric: 'auto',
  },
} as const satisfies Record<string, AgoForm>;

export type Ago = 'now' | 'date' | { value: number; unit: Unit };

/** How far back `ageSeconds` is in `form`; a moment still to come is now. */
export function measureAgo(form: AgoForm, ageSeconds: number): Ago {
  const age = Math.max(0, Math.floor(ageSeconds));
  if (age < form.nowUnder) return 'now';
  const unit = form.steps.find(([, under]) => age < under)?.[0] ?? form.beyond;
  return unit === 'date' ? 'date' : { value: -Math.max(1, Math.floor(age / SECONDS[unit])), unit };
}

/** `then` as seen at `now` (both in milliseconds), in `form`; `justNow` is the word a numeric form says for now. */
export function writeAgo(form: AgoForm, then: number, now: number, locale: string, justNow = ''): string {
  const ago = measureAgo(form, (now - then) / 1000);
  if (ago === 'date') return formatDate(new Date(then), locale);
  const format = new Intl.RelativeTimeFormat(locale, { style: form.style, numeric: form.numeric });
  if (ago === 'now') return form.numeric === 'auto' ? format.format(0, 'second') : justNow;
  return format.format(ago.value, ago.unit);
}
