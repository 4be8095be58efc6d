import { afterEach, describe, expect, it, vi } from 'vitest';
import { checkCatalog, FEATURE_CHECK_TEXTS } from '../../src/i18n/checkCatalog';
import { LOCALES } from '../../src/i18n/locales';
import { showPageEnded } from '../../src/pageEnded/show';
import { PAGE_ENDED_TEXTS, pageEndedLocale } from '../../src/pageEnded/texts';

// The body of page-ended.html.
const BODY = `
  <main class="page-ended">
    <h1 data-text="title"></h1>
    <p data-text="body"></p>
    <button data-action="reload" data-text="reload"></button>
    <button data-action="quit" data-text="quit"></button>
  </main>`;

afterEach(() => {
  document.body.innerHTML = '';
});

describe('the page the window shows once its page kept ending', () => {
  it('has every text in every locale, with the keys of the English one', () => {
    expect(Object.keys(PAGE_ENDED_TEXTS).sort()).toEqual([...LOCALES].sort());
    expect(() => checkCatalog(PAGE_ENDED_TEXTS, LOCALES, FEATURE_CHECK_TEXTS)).not.toThrow();
  });

  it.each([
    ['the stored choice', 'fr', 'ja-JP', 'fr'],
    ['the stored choice over the language', 'zh-Hant', 'en-US', 'zh-Hant'],
    ['the language without a choice', null, 'ja-JP', 'ja'],
    ['the language past a choice that is no locale', 'xx', 'zh-TW', 'zh-Hant'],
    ['the language past a name every object has', 'toString', 'ko', 'ko'],
    ['English when nothing is known', null, undefined, 'en'],
  ])('opens in %s', (_name, stored, language, expected) => {
    expect(pageEndedLocale(stored, language)).toBe(expected);
  });

  it('shows its texts in the locale and wires its buttons to the start page and the shell', () => {
    document.body.innerHTML = BODY;
    const invoke = vi.fn().mockResolvedValue(null);
    const reload = vi.fn();
    showPageEnded(document, { storedLocale: 'ja', language: 'en', invoke, reload });
    expect(document.documentElement.lang).toBe('ja');
    const texts = [...document.querySelectorAll('[data-text]')].map((el) => el.textContent);
    expect(texts).toEqual(Object.values(PAGE_ENDED_TEXTS.ja));
    document.querySelector<HTMLButtonElement>('[data-action=reload]')!.click();
    expect(reload).toHaveBeenCalledOnce();
    expect(invoke).not.toHaveBeenCalled();
    document.querySelector<HTMLButtonElement>('[data-action=quit]')!.click();
    expect(invoke).toHaveBeenCalledWith('quit_app');
  });

  it('hides Quit outside the shell, where there is nothing to quit', () => {
    document.body.innerHTML = BODY;
    showPageEnded(document, { storedLocale: null, language: 'fr-CA', invoke: null, reload: () => undefined });
    expect(document.querySelector<HTMLButtonElement>('[data-action=quit]')!.hidden).toBe(true);
    expect(document.querySelector('h1')!.textContent).toBe(PAGE_ENDED_TEXTS.fr.title);
  });
});
