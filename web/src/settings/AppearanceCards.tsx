import { LOCALE_AUTONYMS, LOCALES, type Locale } from '../i18n/locales';
import { useI18n } from '../i18n/useI18n';
import type { MainKey } from '../i18n/mainCatalog';
import { useThemePreference, type ThemePreference } from '../theme/theme';

const THEMES: Array<[ThemePreference, MainKey]> = [
  ['light', 'settings.themeLight'],
  ['dark', 'settings.themeDark'],
  ['auto', 'settings.themeAuto'],
];

export function LanguageCard() {
  const { t, locale, setLocale } = useI18n();
  return (
    <div className="settings-card">
      <label className="settings-card-head">
        <strong>{t('settings.language')}</strong>
        <select data-testid="locale-picker" value={locale} onChange={(e) => setLocale(e.target.value as Locale)}>
          {LOCALES.map((code) => (
            <option key={code} value={code} lang={code}>
              {LOCALE_AUTONYMS[code]}
            </option>
          ))}
        </select>
      </label>
      <p className="muted settings-help">{t('settings.languageHelp')}</p>
    </div>
  );
}

export function ThemeCard() {
  const { t } = useI18n();
  const [theme, setTheme] = useThemePreference();
  return (
    <div className="settings-card">
      <div className="settings-card-head">
        <strong>{t('settings.theme')}</strong>
        <div className="segmented" role="group" aria-label={t('settings.theme')} data-testid="theme-choice">
          {THEMES.map(([value, label]) => (
            <button
              key={value}
              type="button"
              aria-pressed={theme === value}
              data-value={value}
              onClick={() => setTheme(value)}
            >
              {t(label)}
            </button>
          ))}
        </div>
      </div>
      <p className="muted settings-help">{t('settings.themeHelp')}</p>
    </div>
  );
}
