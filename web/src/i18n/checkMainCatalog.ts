import { checkCatalog, MAIN_CHECK_TEXTS } from './checkCatalog';
import { LOCALES } from './locales';
import { MAIN_CATALOG } from './mainCatalog';

export function checkMainCatalog(): void {
  checkCatalog(MAIN_CATALOG, LOCALES, MAIN_CHECK_TEXTS);
}
