import { describe, expect, it } from 'vitest';
import { interpolate, placeholdersOf } from '../../src/i18n/interpolate';

describe('interpolate', () => {
  it.each([
    ['Show {count} more', { count: 3 }, 'Show 3 more'],
    ['Show {count} more', undefined, 'Show {count} more'],
    ['Show {count} more', { other: 1 }, 'Show {count} more'],
    ['{a} and {a}', { a: 'x' }, 'x and x'],
    ['{used} of {total}', { total: 10, used: 0 }, '0 of 10'],
    ['{name}', { name: '{count}' }, '{count}'],
    ['{toString}', {}, '{toString}'],
    ['no placeholders', { count: 1 }, 'no placeholders'],
    ['{ spaced }', { spaced: 1 }, '{ spaced }'],
  ])('%j with %j', (text, values, expected) => {
    expect(interpolate(text, values as Record<string, unknown> | undefined)).toBe(expected);
  });

  it('lists placeholders sorted with repeats', () => {
    expect(placeholdersOf('{b} {a} {b}')).toEqual(['a', 'b', 'b']);
  });
});
