import { useMemo, useState } from 'react';
import { useI18n } from '../i18n/useI18n';
import { Icon } from '../shared/icons/Icon';
import { openingTab, presentTabs, type TabContext } from './settingsTabs';
import './settings.css';

interface Props extends TabContext {
  initialTab?: string;
}

/** The requested tab is honoured only when the view opens; later the user's clicks decide. */
export function SettingsView({ initialTab, ...ctx }: Props) {
  const { t, locale } = useI18n();
  const tabs = useMemo(presentTabs, []);
  const [selected, setSelected] = useState(() => openingTab(initialTab));
  const current = tabs.find((tab) => tab.key === selected) ?? tabs[0];
  return (
    <section className="settings-view" data-testid="settings" data-tab={current.key}>
      <nav className="settings-tabs">
        <h1>{t('settings.title')}</h1>
        {tabs.map((tab) => (
          <button
            key={tab.key}
            type="button"
            className={tab.key === current.key ? 'settings-tab selected' : 'settings-tab'}
            aria-current={tab.key === current.key ? 'page' : undefined}
            data-tab={tab.key}
            onClick={() => setSelected(tab.key)}
          >
            <Icon name={tab.icon} />
            <span>{tab.label(locale)}</span>
          </button>
        ))}
      </nav>
      <div className="settings-body">{current.body(ctx)}</div>
    </section>
  );
}
