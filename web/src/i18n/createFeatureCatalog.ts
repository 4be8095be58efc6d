import { useCallback } from 'react';
import { checkCatalog, FEATURE_CHECK_TEXTS, type Catalog, type Messages } from './checkCatalog';
import { interpolate, type Values } from './interpolate';
import { registerCatalog } from './localeLoading';
import { useLocale } from './useI18n';

export interface FeatureCatalog<K extends string> {
  translate: (locale: string, key: K, values?: Values) => string;
  useFeatureI18n: () => (key: K, values?: Values) => string;
  keys: readonly K[];
}

/**
 * Checks the catalog and gives its translation functions. With an `id` (the folder under
 * feature/), the catalog's other locales are loaded on demand and checked when they arrive.
 */
export function createFeatureCatalog<K extends string>(
  catalog: Catalog & { en: Record<K, string> },
  id?: string,
): FeatureCatalog<K> {
  checkCatalog(catalog, Object.keys(catalog), FEATURE_CHECK_TEXTS);
  const texts: Record<string, Messages> = { ...catalog };
  if (id) {
    registerCatalog(id, {
      has: (code) => code in texts,
      accept: (code, messages) => {
        texts[code] = messages;
      },
      check: (code) => checkCatalog(texts, [code], FEATURE_CHECK_TEXTS),
    });
  }
  const keys = Object.freeze(Object.keys(catalog.en) as K[]);
  const translate = (locale: string, key: K, values?: Values) =>
    interpolate(texts[locale]?.[key] ?? texts.en[key] ?? key, values);
  function useFeatureI18n() {
    const locale = useLocale();
    return useCallback((key: K, values?: Values) => translate(locale, key, values), [locale]);
  }
  return { translate, useFeatureI18n, keys };
}
