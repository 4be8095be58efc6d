import type { Messages } from '../i18n/checkCatalog';
import type { Locale } from '../i18n/locales';
import { resolveLocale } from '../i18n/resolveLocale';
import en from '../i18n/pageEnded/en.json';
import es from '../i18n/pageEnded/es.json';
import fr from '../i18n/pageEnded/fr.json';
import hi from '../i18n/pageEnded/hi.json';
import id from '../i18n/pageEnded/id.json';
import ja from '../i18n/pageEnded/ja.json';
import ko from '../i18n/pageEnded/ko.json';
import pt from '../i18n/pageEnded/pt.json';
import zhHans from '../i18n/pageEnded/zh-Hans.json';
import zhHant from '../i18n/pageEnded/zh-Hant.json';

export type PageEndedKey = keyof typeof en;

// Every locale travels with the page: it is shown when the window could not keep the app alive,
// and must not wait on anything more being fetched.
export const PAGE_ENDED_TEXTS: Readonly<Record<Locale, Messages & Record<PageEndedKey, string>>> = {
  en,
  'zh-Hans': zhHans,
  'zh-Hant': zhHant,
  ja,
  ko,
  fr,
  pt,
  es,
  hi,
  id,
};

/** The locale the app would open in: the one chosen and stored, else the system's language. */
export function pageEndedLocale(stored: string | null, language: string | undefined): Locale {
  if (stored && Object.prototype.hasOwnProperty.call(PAGE_ENDED_TEXTS, stored)) return stored as Locale;
  return resolveLocale(language);
}
