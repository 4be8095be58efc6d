import { describe, expect, it } from 'vitest';
import { checkCatalog, FEATURE_CHECK_TEXTS, MAIN_CHECK_TEXTS } from '../../src/i18n/checkCatalog';
import { createFeatureCatalog } from '../../src/i18n/createFeatureCatalog';
import { LOCALES } from '../../src/i18n/locales';
import { MAIN_CATALOG } from '../../src/i18n/mainCatalog';
import { noticesCatalog } from '../../src/i18n/feature/noticesCatalog';
import { conversationCatalog } from '../../src/i18n/feature/conversationCatalog';
import { workspaceCatalog } from '../../src/i18n/feature/workspaceCatalog';

const en = { 'x.count': 'Show {count} more', 'x.plain': 'Plain' };

describe('catalog check', () => {
  it.each([
    [
      'a missing key',
      { 'x.count': 'Zeige {count} mehr' },
      'Tenvora locale de does not exactly match the English message catalog',
    ],
    [
      'an extra key',
      { ...{ 'x.count': 'a {count}', 'x.plain': 'b' }, 'x.more': 'c' },
      'Tenvora locale de does not exactly match the English message catalog',
    ],
    [
      'a renamed key',
      { 'x.count': 'a {count}', 'x.other': 'b' },
      'Tenvora locale de does not exactly match the English message catalog',
    ],
    [
      'a changed placeholder',
      { 'x.count': 'Zeige {anzahl} mehr', 'x.plain': 'b' },
      'Tenvora locale placeholder mismatch: de:x.count',
    ],
    [
      'a repeated placeholder',
      { 'x.count': '{count} {count}', 'x.plain': 'b' },
      'Tenvora locale placeholder mismatch: de:x.count',
    ],
    [
      'an added placeholder',
      { 'x.count': '{count}', 'x.plain': 'b {extra}' },
      'Tenvora locale placeholder mismatch: de:x.plain',
    ],
    ['an empty text', { 'x.count': '{count}', 'x.plain': '' }, 'Tenvora locale placeholder mismatch: de:x.plain'],
  ])('refuses %s', (_name, de, message) => {
    expect(() => checkCatalog({ en, de }, ['en', 'de'], MAIN_CHECK_TEXTS)).toThrow(message);
  });

  it('accepts reordered placeholders', () => {
    const a = { t: '{a} {b}' };
    expect(() => checkCatalog({ en: a, de: { t: '{b} vor {a}' } }, ['en', 'de'], MAIN_CHECK_TEXTS)).not.toThrow();
  });

  it('names the feature catalog in its messages', () => {
    expect(() => createFeatureCatalog({ en, fr: { 'x.count': '{count}' } } as any)).toThrow(
      'Tenvora feature locale fr does not exactly match its English catalog',
    );
    expect(() =>
      checkCatalog({ en, fr: { 'x.count': '{n}', 'x.plain': 'p' } }, ['en', 'fr'], FEATURE_CHECK_TEXTS),
    ).toThrow('Tenvora feature locale placeholder mismatch: fr:x.count');
  });

  it('passes for the shipped main catalog with 448 keys in every locale', () => {
    expect(() => checkCatalog(MAIN_CATALOG, LOCALES, MAIN_CHECK_TEXTS)).not.toThrow();
    for (const code of LOCALES) expect(Object.keys(MAIN_CATALOG[code]!)).toHaveLength(448);
  });

  it('ships translations, not copies of the English texts', () => {
    for (const catalog of [MAIN_CATALOG]) {
      for (const code of LOCALES.filter((c) => c !== 'en')) {
        const keys = Object.keys(catalog.en);
        const copied = keys.filter((k) => catalog[code]![k] === (catalog.en as Record<string, string>)[k]);
        expect(copied.length / keys.length, code).toBeLessThan(0.05);
      }
    }
  });

  it('builds the feature catalogs with every locale', () => {
    const catalogs: Array<{ translate: (l: string, k: any) => string; keys: readonly string[] }> = [
      noticesCatalog,
      conversationCatalog,
      workspaceCatalog,
    ];
    for (const catalog of catalogs) {
      for (const code of LOCALES) for (const key of catalog.keys) expect(catalog.translate(code, key)).not.toBe('');
      expect(Object.isFrozen(catalog.keys)).toBe(true);
    }
    expect(noticesCatalog.keys).toHaveLength(46);
    expect(noticesCatalog.translate('fr', 'roots.notDirectory', { path: '/x' })).toContain('/x');
  });
});
