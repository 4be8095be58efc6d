import { isLocale, LOCALIZED_PRODUCT_NAMES, type Locale } from './locales';
import { resolveLocale } from './resolveLocale';

export const LOCALE_STORAGE_KEY = 'tenvora:locale';
export const LOCALE_CHANGED = 'tenvora:locale-changed';

function storedLocale(): Locale | null {
  try {
    const value = window.localStorage.getItem(LOCALE_STORAGE_KEY);
    return isLocale(value) ? value : null;
  } catch {
    return null;
  }
}

function browserLanguage(): string {
  const preferred = navigator.languages;
  if (preferred && preferred.length > 0) return preferred[0];
  return navigator.language ?? '';
}

export function currentLocale(): Locale {
  return storedLocale() ?? resolveLocale(browserLanguage());
}

export function applyDocumentLocale(code: Locale): void {
  const root = document.documentElement;
  root.setAttribute('lang', code);
  root.setAttribute('data-locale', code);
  document.title = LOCALIZED_PRODUCT_NAMES[code] ?? LOCALIZED_PRODUCT_NAMES.en;
}

export function setLocale(code: Locale): void {
  try {
    window.localStorage.setItem(LOCALE_STORAGE_KEY, code);
  } catch {
    // storage unavailable: the choice lasts only through the change event below
  }
  applyDocumentLocale(code);
  window.dispatchEvent(new Event(LOCALE_CHANGED));
}
