import { verifyMainCatalog } from '../i18n/checkMainCatalog';
import { checkLocale, loadLocale, localeLoaded } from '../i18n/localeLoading';
import { applyDocumentLocale, currentLocale } from '../i18n/localeStore';
import '../i18n/mainCatalog';
import { initTheme } from '../theme/theme';
import { loadMarkdown } from '../shared/markdown/MarkdownView';
import { syncTrayLocale } from './bridge';
import { afterFirstScreen } from './firstScreen';
import { detectPlatform } from './platform';
import { blockFileNavigation } from './windowHandlers';

/**
 * The texts of the locale the page opens in, or null when they are here already (English always
 * is). A fetch that fails resolves too: English stands in rather than a blank window.
 */
export function activeLocaleTexts(): Promise<void> | null {
  const locale = currentLocale();
  return localeLoaded(locale) ? null : loadLocale(locale).catch(() => undefined);
}

/** Everything that happens before the app renders; a failed catalog check stops the page here. */
export function preparePage(): void {
  const locale = currentLocale();
  checkLocale(locale);
  initTheme();
  applyDocumentLocale(locale);
  syncTrayLocale(locale);
  document.documentElement.setAttribute('data-platform', detectPlatform());
  blockFileNavigation();
}

/** An error at start-up reaches the window as an uncaught one, as a failed check always has. */
export function stopPage(error: unknown): void {
  setTimeout(() => {
    throw error;
  });
}

// After the load event and the frame that follows it: the first paint goes first. A window that
// draws no frames (hidden) gets the work a moment later all the same.
export function afterFirstPaint(run: () => void): void {
  let started = false;
  const once = () => {
    if (started) return;
    started = true;
    setTimeout(run, 0);
  };
  const later = () => {
    requestAnimationFrame(once);
    setTimeout(once, 250);
  };
  if (document.readyState === 'complete') later();
  else window.addEventListener('load', later, { once: true });
}

/**
 * Once the first screen (not the splash) is shown and painted, off the boot's path: the main
 * catalog's other locales are fetched and all ten checked in order (a failure takes the page down
 * with the check's message), and the markdown pipeline is fetched so that later messages find it here.
 */
export function finishLoading(takeDown: () => void): void {
  afterFirstScreen(() =>
    afterFirstPaint(() => {
      verifyMainCatalog().catch((error) => {
        takeDown();
        stopPage(error);
      });
      loadMarkdown().catch(() => undefined);
    }),
  );
}
