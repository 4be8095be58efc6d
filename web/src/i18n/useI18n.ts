import { useCallback, useEffect, useState } from 'react';
import { interpolate, type Values } from './interpolate';
import { currentLocale, LOCALE_CHANGED, setLocale } from './localeStore';
import { MAIN_CATALOG, type MainKey } from './mainCatalog';
import type { Locale } from './locales';

export function translateMain(locale: Locale, key: MainKey, values?: Values): string {
  const text = MAIN_CATALOG[locale]?.[key] ?? MAIN_CATALOG.en[key] ?? key;
  return interpolate(text, values);
}

export function useLocale(): Locale {
  const [locale, setCurrent] = useState<Locale>(currentLocale);
  useEffect(() => {
    const follow = () => setCurrent(currentLocale());
    window.addEventListener(LOCALE_CHANGED, follow);
    return () => window.removeEventListener(LOCALE_CHANGED, follow);
  }, []);
  return locale;
}

// A picker cannot wait on the switch; a locale that could not be loaded leaves the page as it was.
function switchLocale(code: Locale): void {
  setLocale(code).catch((error) => console.error(`The ${code} texts could not be loaded:`, error));
}

export function useI18n() {
  const locale = useLocale();
  const t = useCallback((key: MainKey, values?: Values) => translateMain(locale, key, values), [locale]);
  return { locale, setLocale: switchLocale, t };
}
