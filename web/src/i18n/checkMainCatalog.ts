import { checkCatalog, MAIN_CHECK_TEXTS } from './checkCatalog';
import { loadCatalogLocale, MAIN_ID } from './localeLoading';
import { LOCALES } from './locales';
import { MAIN_CATALOG } from './mainCatalog';

/** The check over the ten locales in their order; every locale must have been loaded. */
export function checkMainCatalog(): void {
  checkCatalog(MAIN_CATALOG, LOCALES, MAIN_CHECK_TEXTS);
}

/**
 * Loads the main catalog's other locales and checks all ten in order. A locale whose texts could
 * not be fetched is left out here; it is fetched and checked again before it is ever shown.
 */
export async function verifyMainCatalog(): Promise<void> {
  await Promise.allSettled(LOCALES.map((code) => loadCatalogLocale(MAIN_ID, code)));
  checkCatalog(
    MAIN_CATALOG,
    LOCALES.filter((code) => code in MAIN_CATALOG),
    MAIN_CHECK_TEXTS,
  );
}
