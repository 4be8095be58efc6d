import { describe, expect, it } from 'vitest';
import { AGO_FORMS, measureAgo, writeAgo } from '../../src/shared/relativeTime';

const NOW = Date.parse('2026-12-12T12:00:00Z');
const MIN = 60;
const HOUR = 3600;
const DAY = 86400;
type Form = keyof typeof AGO_FORMS;

describe('how long ago, in each form', () => {
  it.each<[Form, number, string, string]>([
    ['listed', 30, 'now', 'maintenant'],
    ['listed', 5 * MIN, '5m ago', '-5 min'],
    ['listed', 3 * HOUR, '3h ago', '-3 h'],
    ['listed', DAY, 'yesterday', 'hier'],
    ['listed', 15 * DAY, '2w ago', '-2 sem.'],
    ['listed', 100 * DAY, '3mo ago', '-3 m.'],
    ['listed', 800 * DAY, '2y ago', '-2 a'],
    ['arrived', 44, 'just now', 'à l’instant'],
    ['arrived', 45, '1m ago', '-1 min'],
    ['arrived', 90, '1m ago', '-1 min'],
    // Whole minutes passed: 59 minutes 50 seconds is not yet an hour, nor "60m".
    ['arrived', HOUR - 10, '59m ago', '-59 min'],
    ['arrived', DAY - 10, '23h ago', '-23 h'],
    ['arrived', 7 * DAY - 10, '6d ago', '-6 j'],
    ['arrived', 11 * DAY, 'Dec 1, 2026', '1 déc. 2026'],
    ['lastHeard', 89, 'just now', 'à l’instant'],
    ['lastHeard', 47 * HOUR, '47h ago', '-47 h'],
    ['lastHeard', 400 * DAY, '400d ago', '-400 j'],
    ['lastUsed', 89, 'now', 'maintenant'],
    ['lastUsed', 5 * MIN, '5 minutes ago', 'il y a 5 minutes'],
    ['lastUsed', 30 * HOUR, '30 hours ago', 'il y a 30 heures'],
    ['lastUsed', 3 * DAY, '3 days ago', 'il y a 3 jours'],
  ])('%s, %i seconds: %j, %j', (form, seconds, english, french) => {
    const then = NOW - seconds * 1000;
    const justNow = { en: 'just now', fr: 'à l’instant' };
    expect(writeAgo(AGO_FORMS[form], then, NOW, 'en', justNow.en)).toBe(english);
    expect(writeAgo(AGO_FORMS[form], then, NOW, 'fr', justNow.fr)).toBe(french);
  });

  it.each(Object.keys(AGO_FORMS) as Form[])('%s: a moment still to come reads as now', (form) => {
    expect(measureAgo(AGO_FORMS[form], -500)).toBe('now');
    expect(writeAgo(AGO_FORMS[form], NOW + 60_000, NOW, 'en', 'just now')).toMatch(/^(just )?now$/);
  });
});
