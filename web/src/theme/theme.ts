import { useEffect, useState } from 'react';

export type ThemePreference = 'light' | 'dark' | 'auto';

export const THEME_STORAGE_KEY = 'quillom-theme';
export const THEME_PREF_CHANGED = 'quillom:theme-pref';

const darkQuery = () =>
  typeof window.matchMedia === 'function' ? window.matchMedia('(prefers-color-scheme: dark)') : null;

export function themePreference(): ThemePreference {
  try {
    const stored = window.localStorage.getItem(THEME_STORAGE_KEY);
    return stored === 'light' || stored === 'dark' ? stored : 'auto';
  } catch {
    return 'auto';
  }
}

export function applyTheme(preference: ThemePreference): void {
  const dark = preference === 'dark' || (preference === 'auto' && Boolean(darkQuery()?.matches));
  document.documentElement.setAttribute('data-theme', dark ? 'dark' : 'light');
}

export function setThemePreference(preference: ThemePreference): void {
  try {
    if (preference === 'auto') window.localStorage.removeItem(THEME_STORAGE_KEY);
    else window.localStorage.setItem(THEME_STORAGE_KEY, preference);
  } catch {
    // storage unavailable: the theme still applies for this page
  }
  applyTheme(preference);
  window.dispatchEvent(new Event(THEME_PREF_CHANGED));
}

export function initTheme(): void {
  applyTheme(themePreference());
  darkQuery()?.addEventListener('change', () => {
    if (themePreference() === 'auto') applyTheme('auto');
  });
}

export function useThemePreference(): [ThemePreference, (p: ThemePreference) => void] {
  const [preference, setPreference] = useState<ThemePreference>(themePreference);
  useEffect(() => {
    const follow = () => setPreference(themePreference());
    window.addEventListener(THEME_PREF_CHANGED, follow);
    return () => window.removeEventListener(THEME_PREF_CHANGED, follow);
  }, []);
  return [preference, setThemePreference];
}
