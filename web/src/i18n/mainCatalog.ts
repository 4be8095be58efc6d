import en from './main/en.json';
import zhHans from './main/zh-Hans.json';
import zhHant from './main/zh-Hant.json';
import ja from './main/ja.json';
import ko from './main/ko.json';
import fr from './main/fr.json';
import pt from './main/pt.json';
import es from './main/es.json';
import hi from './main/hi.json';
import id from './main/id.json';
import type { Locale } from './locales';

export type MainKey = keyof typeof en;

export const MAIN_CATALOG: Readonly<Record<Locale, Readonly<Record<string, string>>>> = {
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
