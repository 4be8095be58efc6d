import { useCallback } from 'react';
import { checkCatalog, FEATURE_CHECK_TEXTS, type Catalog } from './checkCatalog';
import { interpolate, type Values } from './interpolate';
import { useLocale } from './useI18n';

export interface FeatureCatalog<K extends string> {
  translate: (locale: string, key: K, values?: Values) => string;
  useFeatureI18n: () => (key: K, values?: Values) => string;
  keys: readonly K[];
}

export function createFeatureCatalog<K extends string>(catalog: Catalog & { en: Record<K, string> }): FeatureCatalog<K> {
  checkCatalog(catalog, Object.keys(catalog), FEATURE_CHECK_TEXTS);
  const keys = Object.freeze(Object.keys(catalog.en) as K[]);
  const translate = (locale: string, key: K, values?: Values) =>
    interpolate(catalog[locale]?.[key] ?? catalog.en[key] ?? key, values);
  function useFeatureI18n() {
    const locale = useLocale();
    return useCallback((key: K, values?: Values) => translate(locale, key, values), [locale]);
  }
  return { translate, useFeatureI18n, keys };
}
