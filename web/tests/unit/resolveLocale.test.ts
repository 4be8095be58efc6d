import { describe, expect, it } from 'vitest';
import { resolveLocale } from '../../src/i18n/resolveLocale';

describe('resolveLocale', () => {
  it.each([
    ['zh_TW', 'zh-Hant'],
    ['zh-Hant-HK', 'zh-Hant'],
    ['zh-hk', 'zh-Hant'],
    ['zh-MO-x', 'zh-Hant'],
    ['zh', 'zh-Hans'],
    ['ZH-CN', 'zh-Hans'],
    ['zh-SG-x', 'zh-Hans'],
    ['zh-Hans', 'zh-Hans'],
    ['in-ID', 'id'],
    ['in', 'id'],
    ['id', 'id'],
    ['pt-BR', 'pt'],
    ['  ja_JP ', 'ja'],
    ['ko', 'ko'],
    ['fr-CA', 'fr'],
    ['es-419', 'es'],
    ['hi-IN', 'hi'],
    ['de-DE', 'en'],
    ['', 'en'],
    [undefined, 'en'],
    ['zh-tw2', 'en'],
    ['jav', 'en'],
    ['en-GB', 'en'],
  ])('%j gives %s', (tag, expected) => {
    expect(resolveLocale(tag as string | undefined)).toBe(expected);
  });
});
