import { describe, expect, it } from 'vitest';
import { scheduledCatalog } from '../../src/i18n/feature/scheduledCatalog';
import {
  describeScheduleParts,
  parseScheduleCron,
  quickStartCron,
  scheduleCron,
  statusWordKey,
} from '../../src/scheduled/cron';
import { cardLine, describeSchedule, statusWord, type TranslateScheduled } from '../../src/scheduled/formatting';

const te: TranslateScheduled = (key, values) => scheduledCatalog.translate('en', key, values);

describe('cron texts', () => {
  it.each([
    ['mon', '09:00', '0 9 * * 1'],
    ['daily', '00:30', '30 0 * * *'],
    ['sun', '', '0 9 * * 0'],
    ['fri', '17:30', '30 17 * * 5'],
    ['weekdays', 'x:y', '0 9 * * 1-5'],
    ['nope', '08:05', '5 8 * * *'],
  ])('quick start %s at %j gives %s', (day, time, cron) => expect(quickStartCron(day, time)).toBe(cron));

  it.each([
    ['07:05', 'weekends', '5 7 * * 0,6'],
    ['', 'daily', '0 9 * * *'],
    ['23:59', 'weekdays', '59 23 * * 1-5'],
    ['00:00', 'other', '0 0 * * *'],
  ])('form at %j with %s gives %s', (time, frequency, cron) => expect(scheduleCron(time, frequency)).toBe(cron));

  it.each([
    ['30 0 * * 1-5', '00:30', 'weekdays'],
    ['15 8 1 * *', '08:15', 'daily'],
    ['0 9 * *', '09:00', 'daily'],
    ['  0   18 * * 6,0 ', '18:00', 'weekends'],
    ['0 9 * * 0,6', '09:00', 'weekends'],
    ['0 9 * * 1', '09:00', 'daily'],
    ['99 40 * * *', '23:59', 'daily'],
    ['x y * * *', '09:00', 'daily'],
  ])('editor opens %j as %s %s', (cron, time, frequency) =>
    expect(parseScheduleCron(cron)).toEqual({ time, frequency }),
  );
});

describe('schedule descriptions', () => {
  it.each([
    ['0 9 * * 1', 'Mondays · 09:00'],
    ['0 9 * * 6,0', 'Weekends · 09:00'],
    ['30 7 * * *', 'Every day · 07:30'],
    ['0 18 * * 1-5', 'Weekdays · 18:00'],
    ['0 9 * * 0', 'Sundays · 09:00'],
    ['0 9 1 * *', 'server text'],
    ['0 9 * * 1,3', 'server text'],
    ['0 9 * * 7', 'server text'],
    ['0 9 * * constructor', 'server text'],
  ])('%s reads %s', (cron, text) =>
    expect(describeSchedule({ schedule: 'server text', schedule_raw: { cron } }, te, 'en')).toBe(text),
  );

  it('describes a one-off run by its date and time', () => {
    const text = describeSchedule({ schedule: 's', schedule_raw: { fire_at: '2026-03-04T10:15:00Z' } }, te, 'en');
    expect(text.startsWith('Once · ')).toBe(true);
    expect(text).toContain('2026');
    expect(describeScheduleParts({ schedule: 's', schedule_raw: { fire_at: 'not a date' } })).toEqual({
      kind: 'server',
      text: 's',
    });
  });

  it.each([
    [
      { enabled: true, schedule_raw: { cron: '0 9 * * 1' }, next_run: 0, run_count: 1, last_status: 'ok' },
      'Mondays · 09:00 · next — · 1 run · last Completed',
    ],
    [{ enabled: false, schedule_raw: { cron: '0 9 * * 1' }, next_run: 0, run_count: 0 }, 'Paused · next — · 0 runs'],
    [{ enabled: false, next_run: 0, run_count: 2, last_status: 'weird' }, 'Paused · next — · 2 runs · last weird'],
  ])('card line of %j', (record, line) => expect(cardLine(record, te, 'en')).toBe(line));

  it.each([
    ['running', 'Running'],
    ['success', 'Completed'],
    ['error', 'Failed'],
    ['schedule', 'Scheduled'],
    ['manual', 'Manual'],
    ['catchup', 'Catch-up'],
    ['toString', 'toString'],
    ['odd', 'odd'],
  ])('status word %s reads %s', (word, text) => expect(statusWord(word, te)).toBe(text));

  it('maps every status word to a key of the catalog', () => {
    for (const word of [
      'running',
      'completed',
      'success',
      'ok',
      'failed',
      'error',
      'schedule',
      'scheduled',
      'manual',
      'catchup',
    ]) {
      expect(scheduledCatalog.keys).toContain(statusWordKey(word));
    }
  });
});
