import { describe, expect, it } from 'vitest';
import { formatDate, formatDateTime, formatTime, readDate } from '../../src/shared/dates';

describe('dates', () => {
  const moment = new Date(Date.UTC(2026, 11, 9, 8, 31));

  it.each([
    ['en', formatDateTime, /^Dec 9, 2026, \d{1,2}:31 [AP]M$/],
    ['fr', formatDateTime, /^9 déc\. 2026, \d{2}:31$|^9 déc\. 2026 à \d{2}:31$/],
    ['ja', formatDateTime, /^2026\/12\/09 \d{1,2}:31$/],
    ['en', formatDate, /^Dec 9, 2026$/],
    ['en', formatTime, /^\d{1,2}:31 [AP]M$/],
  ])('in %s writes %s the one way', (locale, format, shape) => {
    expect(format(moment, locale)).toMatch(shape);
  });

  it.each<[unknown, number | null]>([
    [1797000000, 1797000000 * 1000],
    [1797000000123, 1797000000123],
    ['2026-12-09T08:31:00Z', Date.UTC(2026, 11, 9, 8, 31)],
    ['yesterday', null],
    ['', null],
    [null, null],
    [Number.NaN, null],
  ])('reads %j', (value, ms) => {
    expect(readDate(value)?.getTime() ?? null).toBe(ms);
  });
});
