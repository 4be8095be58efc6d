import type { Messages } from './checkCatalog';
import { LOCALES } from './locales';

// English ships with the code that uses it; every other locale's texts arrive when that locale is
// needed (vite.config groups them into one chunk per locale for the main catalog and one for the
// feature catalogs).
const mainFiles = import.meta.glob<Messages>(['./main/*.json', '!./main/en.json'], { import: 'default' });
const featureFiles = import.meta.glob<Messages>(['./feature/*/*.json', '!./feature/*/en.json'], { import: 'default' });

export const MAIN_ID = 'main';

function fileLoader(id: string, code: string): (() => Promise<Messages>) | undefined {
  return id === MAIN_ID ? mainFiles[`./main/${code}.json`] : featureFiles[`./feature/${id}/${code}.json`];
}

/** One catalog as the loader sees it: which locales it holds, how it takes a new one, how it checks one. */
export interface LoadableCatalog {
  has: (code: string) => boolean;
  accept: (code: string, messages: Messages) => void;
  check: (code: string) => void;
}

const catalogs = new Map<string, LoadableCatalog>();
const inFlight = new Map<string, Promise<void>>();
const checked = new Set<string>();

export function registerCatalog(id: string, catalog: LoadableCatalog): void {
  catalogs.set(id, catalog);
}

const loadable = (id: string, catalog: LoadableCatalog, code: string) =>
  !catalog.has(code) && fileLoader(id, code) !== undefined;

/** Fetches one catalog's texts of one locale; a failed fetch is forgotten, so the next call tries again. */
export function loadCatalogLocale(id: string, code: string): Promise<void> {
  const catalog = catalogs.get(id);
  if (!catalog || !loadable(id, catalog, code)) return Promise.resolve();
  const key = `${id}:${code}`;
  let pending = inFlight.get(key);
  if (!pending) {
    pending = fileLoader(id, code)!()
      .then((messages) => {
        if (!catalog.has(code)) catalog.accept(code, messages);
      })
      .finally(() => inFlight.delete(key));
    inFlight.set(key, pending);
  }
  return pending;
}

/** True when every catalog registered so far holds the locale. */
export function localeLoaded(code: string): boolean {
  for (const [id, catalog] of catalogs) if (loadable(id, catalog, code)) return false;
  return true;
}

/** Fetches the locale for every registered catalog, including those registered while it runs. */
export async function loadLocale(code: string): Promise<void> {
  while (!localeLoaded(code)) {
    const missing = [...catalogs.entries()].filter(([id, catalog]) => loadable(id, catalog, code));
    await Promise.all(missing.map(([id]) => loadCatalogLocale(id, code)));
  }
}

/**
 * Fetches every locale for the catalogs registered so far, where a locale is about to be chosen,
 * so that the choice then switches at once. Failures are left for the switch itself to meet.
 */
export async function loadEveryLocale(): Promise<void> {
  await Promise.allSettled(LOCALES.map((code) => loadLocale(code)));
}

/** Checks the locale in every registered catalog that holds it; a failure throws the catalog's own message. */
export function checkLocale(code: string): void {
  for (const [id, catalog] of catalogs) {
    const key = `${id}:${code}`;
    if (checked.has(key) || !catalog.has(code)) continue;
    catalog.check(code);
    checked.add(key);
  }
}

/** The locale fetched and checked: what must hold before any screen shows it. */
export async function ensureLocale(code: string): Promise<void> {
  await loadLocale(code);
  checkLocale(code);
}
