import { useCallback } from 'react';
import { conversationCatalog } from '../i18n/feature/conversationCatalog';
import type { Values } from '../i18n/interpolate';
import { MAIN_CATALOG, type MainKey } from '../i18n/mainCatalog';
import { translateMain, useLocale } from '../i18n/useI18n';
import type { Locale } from '../i18n/locales';

type ConversationKey = Parameters<typeof conversationCatalog.translate>[1];

/** A composer text: from the main catalog, or from the conversation catalog where the composer's newer texts live. */
export type TextKey = MainKey | ConversationKey;

export function translateText(locale: Locale, key: TextKey, values?: Values): string {
  return Object.prototype.hasOwnProperty.call(MAIN_CATALOG.en, key)
    ? translateMain(locale, key as MainKey, values)
    : conversationCatalog.translate(locale, key as ConversationKey, values);
}

export function useText() {
  const locale = useLocale();
  return useCallback((key: TextKey, values?: Values) => translateText(locale, key, values), [locale]);
}
