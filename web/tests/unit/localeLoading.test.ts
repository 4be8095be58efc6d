// Locales other than English arrive on demand. Each test works on fresh modules, so nothing the
// set-up file loaded for the other tests is present.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import en from '../../src/i18n/main/en.json';
import conversationEn from '../../src/i18n/feature/conversation/en.json';

const MAIN_JA = '../../src/i18n/main/ja.json';
const MAIN_FR = '../../src/i18n/main/fr.json';
const CONVERSATION_FR = '../../src/i18n/feature/conversation/fr.json';

async function fresh() {
  vi.resetModules();
  const loading = await import('../../src/i18n/localeLoading');
  const main = await import('../../src/i18n/mainCatalog');
  const store = await import('../../src/i18n/localeStore');
  const check = await import('../../src/i18n/checkMainCatalog');
  const { translateMain } = await import('../../src/i18n/useI18n');
  const { conversationCatalog } = await import('../../src/i18n/feature/conversationCatalog');
  return { ...loading, ...store, ...check, MAIN_CATALOG: main.MAIN_CATALOG, translateMain, conversationCatalog };
}

/** A locale file with one text changed by `edit`. */
async function tampered(path: string, edit: (messages: Record<string, string>) => void) {
  const { default: original } = await vi.importActual<{ default: Record<string, string> }>(path);
  const copy = { ...original };
  edit(copy);
  return { default: copy };
}

// A locale file whose fetch fails (vitest reports it wrapped in an error of its own).
const unreachable = () => {
  throw new TypeError('Failed to fetch dynamically imported module');
};

beforeEach(() => localStorage.clear());
afterEach(() => {
  for (const path of [MAIN_JA, MAIN_FR, CONVERSATION_FR]) vi.doUnmock(path);
});

describe('on-demand locales', () => {
  it('holds only English until a locale is asked for, then that locale alone', async () => {
    const m = await fresh();
    expect(Object.keys(m.MAIN_CATALOG)).toEqual(['en']);
    expect(m.localeLoaded('en')).toBe(true);
    expect(m.localeLoaded('fr')).toBe(false);
    expect(m.translateMain('fr', 'sidebar.showLess')).toBe(en['sidebar.showLess']);

    await m.ensureLocale('fr');
    expect(m.localeLoaded('fr')).toBe(true);
    expect(Object.keys(m.MAIN_CATALOG).sort()).toEqual(['en', 'fr']);
    expect(m.translateMain('fr', 'sidebar.showLess')).toBe('Afficher moins');
    expect(m.conversationCatalog.translate('fr', 'screen.retry')).toBe('Réessayer');
  });

  it('brings a catalog registered later (a screen that just arrived) to a locale already in use', async () => {
    const m = await fresh();
    await m.ensureLocale('ja');
    const { scheduledCatalog } = await import('../../src/i18n/feature/scheduledCatalog');
    expect(m.localeLoaded('ja')).toBe(false);
    expect(scheduledCatalog.translate('ja', 'audit.title')).toBe(scheduledCatalog.translate('en', 'audit.title'));
    await m.ensureLocale('ja');
    expect(m.localeLoaded('ja')).toBe(true);
    expect(scheduledCatalog.translate('ja', 'audit.title')).not.toBe(scheduledCatalog.translate('en', 'audit.title'));
  });

  it('forgets a failed fetch, so asking again fetches again', async () => {
    vi.doMock(CONVERSATION_FR, unreachable);
    const m = await fresh();
    await expect(m.ensureLocale('fr')).rejects.toBeInstanceOf(Error);
    expect(m.localeLoaded('fr')).toBe(false);
    expect(m.conversationCatalog.translate('fr', 'screen.retry')).toBe(conversationEn['screen.retry']);

    vi.doUnmock(CONVERSATION_FR);
    await m.ensureLocale('fr');
    expect(m.conversationCatalog.translate('fr', 'screen.retry')).toBe('Réessayer');
  });

  it.each([
    [
      'a feature catalog that lacks a key',
      CONVERSATION_FR,
      (t: Record<string, string>) => delete t['screen.retry'],
      'Tenvora feature locale fr does not exactly match its English catalog',
    ],
    [
      'a main catalog whose placeholder changed',
      MAIN_FR,
      (t: Record<string, string>) => (t['sidebar.showMoreCount'] = 'Afficher {nombre} de plus'),
      'Tenvora locale placeholder mismatch: fr:sidebar.showMoreCount',
    ],
  ])('refuses %s when it arrives', async (_what, path, edit, message) => {
    vi.doMock(path, () => tampered(path, edit));
    const m = await fresh();
    await expect(m.ensureLocale('fr')).rejects.toThrow(message);
  });
});

describe('setLocale', () => {
  it('switches only once the texts are here: storage, document and the change event together', async () => {
    const m = await fresh();
    const heard: string[] = [];
    const listener = () => heard.push(`${m.currentLocale()}:${m.translateMain(m.currentLocale(), 'sidebar.showLess')}`);
    window.addEventListener(m.LOCALE_CHANGED, listener);
    try {
      const switching = m.setLocale('fr');
      expect(localStorage.getItem('tenvora:locale')).toBeNull();
      await switching;
      expect(heard).toEqual(['fr:Afficher moins']);
      expect(document.documentElement.getAttribute('lang')).toBe('fr');
    } finally {
      window.removeEventListener(m.LOCALE_CHANGED, listener);
    }
  });

  it('stays on the current locale when the new one cannot be fetched, and can try again', async () => {
    vi.doMock(MAIN_FR, unreachable);
    const m = await fresh();
    await m.setLocale('en');
    await expect(m.setLocale('fr')).rejects.toBeInstanceOf(Error);
    expect(localStorage.getItem('tenvora:locale')).toBe('en');
    expect(m.currentLocale()).toBe('en');

    vi.doUnmock(MAIN_FR);
    await m.setLocale('fr');
    expect(m.currentLocale()).toBe('fr');
  });
});

describe('the main catalog check after load', () => {
  it('passes for the shipped catalogs and leaves all ten loaded', async () => {
    const m = await fresh();
    await m.verifyMainCatalog();
    expect(Object.keys(m.MAIN_CATALOG)).toHaveLength(10);
    expect(() => m.checkMainCatalog()).not.toThrow();
  });

  it('reports the first broken locale in catalog order, whichever arrives first', async () => {
    vi.doMock(MAIN_JA, () => tampered(MAIN_JA, (t) => (t['sidebar.showMoreCount'] = 'さらに {number} 件表示')));
    vi.doMock(MAIN_FR, () => tampered(MAIN_FR, (t) => delete t['sidebar.showLess']));
    const m = await fresh();
    await expect(m.verifyMainCatalog()).rejects.toThrow(
      'Tenvora locale placeholder mismatch: ja:sidebar.showMoreCount',
    );
  });

  it('leaves out a locale that could not be fetched instead of failing the page', async () => {
    vi.doMock(MAIN_JA, unreachable);
    const m = await fresh();
    await m.verifyMainCatalog();
    expect('ja' in m.MAIN_CATALOG).toBe(false);
    expect(Object.keys(m.MAIN_CATALOG)).toHaveLength(9);
  });
});
