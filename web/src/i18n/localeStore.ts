import { checkLocale, ensureLocale, localeLoaded } from './localeLoading';
import { isLocale, LOCALE_STORAGE_KEY, LOCALIZED_PRODUCT_NAMES, type Locale } from './locales';
import { resolveLocale } from './resolveLocale';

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

function switchTo(code: Locale): void {
  try {
    window.localStorage.setItem(LOCALE_STORAGE_KEY, code);
  } catch {
    // storage unavailable: the choice lasts only through the change event below
  }
  applyDocumentLocale(code);
  window.dispatchEvent(new Event(LOCALE_CHANGED));
}

/**
 * Switches once the locale's texts are here and have passed the check (at once when they already
 * are), so every screen changes together and none shows a half-translated moment. When they cannot
 * be had, the locale stays as it was and the promise rejects with the reason.
 */
export function setLocale(code: Locale): Promise<void> {
  if (localeLoaded(code)) {
    try {
      checkLocale(code);
    } catch (error) {
      return Promise.reject(error);
    }
    switchTo(code);
    return Promise.resolve();
  }
  return ensureLocale(code).then(() => switchTo(code));
}
