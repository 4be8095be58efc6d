import type { Locale } from './locales';

const exactOrPrefixed = (tag: string, base: string) => tag === base || tag.startsWith(base + '-');

// First matching rule wins; the order matters (e.g. "in-" before the Chinese rules).
const RULES: ReadonlyArray<[Locale, (tag: string) => boolean]> = [
  ['ja', (t) => exactOrPrefixed(t, 'ja')],
  ['ko', (t) => exactOrPrefixed(t, 'ko')],
  ['fr', (t) => exactOrPrefixed(t, 'fr')],
  ['pt', (t) => exactOrPrefixed(t, 'pt')],
  ['es', (t) => exactOrPrefixed(t, 'es')],
  ['hi', (t) => exactOrPrefixed(t, 'hi')],
  ['id', (t) => exactOrPrefixed(t, 'id') || exactOrPrefixed(t, 'in')],
  ['zh-Hant', (t) => ['zh-hant', 'zh-tw', 'zh-hk', 'zh-mo'].some((b) => exactOrPrefixed(t, b))],
  ['zh-Hans', (t) => t === 'zh' || ['zh-hans', 'zh-cn', 'zh-sg'].some((b) => exactOrPrefixed(t, b))],
];

export function resolveLocale(tag?: string | null): Locale {
  const normalized = (tag ?? '').trim().replace(/_/g, '-').toLowerCase();
  for (const [locale, matches] of RULES) if (matches(normalized)) return locale;
  return 'en';
}
