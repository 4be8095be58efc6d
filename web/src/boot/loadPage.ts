import { checkMainCatalog } from '../i18n/checkMainCatalog';
import { applyDocumentLocale, currentLocale } from '../i18n/localeStore';
import { initTheme } from '../theme/theme';
import { syncTrayLocale } from './bridge';
import { detectPlatform } from './platform';
import { blockFileNavigation } from './windowHandlers';

/** Everything that happens before the app renders; a failed catalog check stops the page here. */
export function preparePage(): void {
  checkMainCatalog();
  initTheme();
  const locale = currentLocale();
  applyDocumentLocale(locale);
  syncTrayLocale(locale);
  document.documentElement.setAttribute('data-platform', detectPlatform());
  blockFileNavigation();
}
