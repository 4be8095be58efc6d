import en from './main/en.json';
import { checkCatalog, MAIN_CHECK_TEXTS, type Messages } from './checkCatalog';
import { MAIN_ID, registerCatalog } from './localeLoading';
import type { Locale } from './locales';

export type MainKey = keyof typeof en;

/** English always; another locale once it has been loaded (localeLoading). */
export const MAIN_CATALOG: { en: Readonly<Record<MainKey, string>> } & Partial<Record<Locale, Messages>> = { en };

registerCatalog(MAIN_ID, {
  has: (code) => code in MAIN_CATALOG,
  accept: (code, messages) => {
    (MAIN_CATALOG as Record<string, Messages>)[code] = messages;
  },
  check: (code) => checkCatalog(MAIN_CATALOG, [code], MAIN_CHECK_TEXTS),
});
