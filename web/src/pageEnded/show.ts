import { LOCALIZED_PRODUCT_NAMES } from '../i18n/locales';
import { PAGE_ENDED_TEXTS, pageEndedLocale, type PageEndedKey } from './texts';

export type Invoke = (command: string, args?: Record<string, unknown>) => Promise<unknown>;

export interface PageEndedContext {
  storedLocale: string | null;
  language: string | undefined;
  // The shell's command call; absent outside the shell, where there is nothing to quit.
  invoke: Invoke | null;
  reload: () => void;
}

/** Fills the page's texts in the app's locale and wires its two buttons. */
export function showPageEnded(doc: Document, context: PageEndedContext): void {
  const locale = pageEndedLocale(context.storedLocale, context.language);
  const texts = PAGE_ENDED_TEXTS[locale];
  doc.documentElement.lang = locale;
  doc.title = LOCALIZED_PRODUCT_NAMES[locale];
  for (const el of doc.querySelectorAll<HTMLElement>('[data-text]'))
    el.textContent = texts[el.dataset.text as PageEndedKey];
  doc.querySelector('[data-action=reload]')?.addEventListener('click', context.reload);
  const quit = doc.querySelector<HTMLButtonElement>('[data-action=quit]');
  if (!quit) return;
  const { invoke } = context;
  if (invoke) quit.addEventListener('click', () => void invoke('quit_app').catch(() => undefined));
  else quit.hidden = true;
}
