import { useCallback, useEffect, useState } from 'react';
import './models.css';
import { getSettings } from '../api/settings';
import { useI18n } from '../i18n/useI18n';
import { ComposerPickerList } from './ComposerPickerList';
import { ProviderForm } from './ProviderForm';
import { ProviderGallery } from './ProviderGallery';
import { ProviderModelList } from './ProviderModelList';
import { qualifyModel, stripProvider } from './providerLogic';
import type { SettingsRecord } from './settingsRecord';
import { useProviderSetup } from './useProviderSetup';

export function ModelsSettings({ firstRead }: { firstRead: Promise<SettingsRecord> }) {
  const { t } = useI18n();
  const [settings, setSettings] = useState<SettingsRecord | null>(null);
  const reload = useCallback(() => {
    getSettings().then(setSettings, () => undefined);
  }, []);
  useEffect(() => void firstRead.then(setSettings, () => undefined), [firstRead]);
  const setup = useProviderSetup({ onSaved: reload });
  if (!settings)
    return (
      <p className="muted" data-testid="models-loading">
        {t('settings.loading')}
      </p>
    );

  const ids = setup.providers.map((p) => p.name);
  const labels: Record<string, string> = settings.model_labels ?? {};
  const info = setup.info;
  if (!info) {
    return (
      <div className="models-settings" data-testid="models-settings">
        <ProviderGallery setup={setup} layout="settings" showLastUsed />
        <ComposerPickerList settings={settings} providers={setup.providers} onReload={reload} />
      </div>
    );
  }
  const removeKey = () => {
    if (window.confirm(t('models.removeKeyConfirm', { provider: info.title ?? info.name }))) void setup.removeKey();
  };
  const footer = setup.credentialed ? (
    <button type="button" className="models-link danger" data-testid="remove-key" onClick={removeKey}>
      {t('models.removeKey')}…
    </button>
  ) : null;
  const suggested = info.suggested_models ?? [];
  return (
    <div className="models-settings" data-testid="models-settings">
      <ProviderForm setup={setup} footer={footer} />
      {info.name === 'openai' && settings.source === 'env' && (
        <p className="muted" data-testid="env-key-note">
          {t('models.envKeyPrefix')} <code>OPENAI_API_KEY</code> {t('models.envKeySuffix')}
        </p>
      )}
      {info.configured ? (
        <section className="models-section">
          <h3>{t('models.detailTitle')}</h3>
          <p className="muted">{t('models.detailHelp')}</p>
          <ProviderModelList
            provider={info.name}
            suggested={suggested}
            settings={settings}
            providerIds={ids}
            onChange={setSettings}
            onReload={reload}
          />
        </section>
      ) : (
        suggested.length > 0 && (
          <section className="models-section">
            <h3>{t('models.includedTitle')}</h3>
            <p className="muted">{t('models.includedHelp')}</p>
            <ul className="model-list readonly" data-testid="included-models">
              {suggested.map((m) => {
                const id = qualifyModel(info.name, m, ids);
                return (
                  <li key={id} title={id}>
                    {labels[id] ?? stripProvider(id, ids)}
                  </li>
                );
              })}
            </ul>
          </section>
        )
      )}
    </div>
  );
}
