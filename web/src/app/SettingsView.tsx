import { LOCALE_AUTONYMS, LOCALES, type Locale } from '../i18n/locales';
import { useI18n } from '../i18n/useI18n';
import { useThemePreference, type ThemePreference } from '../theme/theme';

/** `tab` names the section the shell asked for; this first settings screen has one page. */
export function SettingsView({ onClose, tab }: { onClose: () => void; tab?: string }) {
  const { t, locale, setLocale } = useI18n();
  const [theme, setTheme] = useThemePreference();
  const chooseLocale = (code: Locale) => setLocale(code);
  return (
    <section className="settings-view" data-testid="settings" data-tab={tab}>
      <header className="main-topbar">
        <h1>{t('settings.title')}</h1>
        <button type="button" onClick={onClose}>
          ×
        </button>
      </header>
      <h2>{t('settings.general')}</h2>
      <p className="muted">{t('settings.generalHelp')}</p>
      <label className="settings-row">
        <span>{t('settings.language')}</span>
        <select data-testid="locale-picker" value={locale} onChange={(e) => chooseLocale(e.target.value as Locale)}>
          {LOCALES.map((code) => (
            <option key={code} value={code}>
              {LOCALE_AUTONYMS[code]}
            </option>
          ))}
        </select>
      </label>
      <p className="muted">{t('settings.languageHelp')}</p>
      <label className="settings-row">
        <span>{t('settings.theme')}</span>
        <select value={theme} onChange={(e) => setTheme(e.target.value as ThemePreference)}>
          <option value="light">{t('settings.themeLight')}</option>
          <option value="dark">{t('settings.themeDark')}</option>
          <option value="auto">{t('settings.themeAuto')}</option>
        </select>
      </label>
      <p className="muted">{t('settings.themeHelp')}</p>
    </section>
  );
}
