// Where the page keeps the locale the user chose.
export const LOCALE_STORAGE_KEY = 'tenvora:locale';

export const LOCALES = ['en', 'zh-Hans', 'zh-Hant', 'ja', 'ko', 'fr', 'pt', 'es', 'hi', 'id'] as const;
export type Locale = (typeof LOCALES)[number];

export const LOCALE_AUTONYMS: Readonly<Record<Locale, string>> = Object.freeze({
  en: 'English',
  'zh-Hans': '简体中文',
  'zh-Hant': '繁體中文',
  ja: '日本語',
  ko: '한국어',
  fr: 'Français',
  pt: 'Português',
  es: 'Español',
  hi: 'हिन्दी',
  id: 'Bahasa Indonesia',
});

export const LOCALIZED_PRODUCT_NAMES: Readonly<Record<Locale, string>> = Object.freeze({
  en: 'Tenvora',
  'zh-Hans': '泰沃拉',
  'zh-Hant': '泰渥拉',
  ja: 'Tenvora',
  ko: 'Tenvora',
  fr: 'Tenvora',
  pt: 'Tenvora',
  es: 'Tenvora',
  hi: 'Tenvora',
  id: 'Tenvora',
});

export function isLocale(value: unknown): value is Locale {
  return typeof value === 'string' && (LOCALES as readonly string[]).includes(value);
}
