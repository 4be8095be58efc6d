import { placeholdersOf } from './interpolate';

export type Messages = Readonly<Record<string, string>>;
export type Catalog = Readonly<Record<string, Messages>>;

export interface CheckTexts {
  mismatch: (code: string) => string;
  placeholder: (code: string, key: string) => string;
}

export const MAIN_CHECK_TEXTS: CheckTexts = {
  mismatch: (code) => `Tenvora locale ${code} does not exactly match the English message catalog`,
  placeholder: (code, key) => `Tenvora locale placeholder mismatch: ${code}:${key}`,
};

export const FEATURE_CHECK_TEXTS: CheckTexts = {
  mismatch: (code) => `Tenvora feature locale ${code} does not exactly match its English catalog`,
  placeholder: (code, key) => `Tenvora feature locale placeholder mismatch: ${code}:${key}`,
};

const same = (a: string[], b: string[]) => a.length === b.length && a.every((x, i) => x === b[i]);

// Refuses a translation that lacks a key, has an extra one, is empty, or changes placeholders.
export function checkCatalog(catalog: Catalog, codes: readonly string[], texts: CheckTexts): void {
  const english = catalog.en ?? {};
  const keys = Object.keys(english);
  for (const code of codes) {
    const messages = catalog[code] ?? {};
    const own = Object.keys(messages);
    if (own.length !== keys.length || own.some((k) => !Object.prototype.hasOwnProperty.call(english, k))) {
      throw new Error(texts.mismatch(code));
    }
    for (const key of keys) {
      const text = messages[key];
      if (typeof text !== 'string' || text === '' || !same(placeholdersOf(text), placeholdersOf(english[key]))) {
        throw new Error(texts.placeholder(code, key));
      }
    }
  }
}
