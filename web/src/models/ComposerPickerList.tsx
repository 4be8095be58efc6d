import { removeModel, setDefaultModel } from '../api/settings';
import { useI18n } from '../i18n/useI18n';
import { DefaultModelMark } from './DefaultModelMark';
import type { SettingsRecord } from './settingsRecord';
import { providerOfModel, shortTitle, type ProviderRecord } from './providerLogic';

interface Props {
  settings: SettingsRecord;
  providers: ProviderRecord[];
  onReload: () => void;
}

export function ComposerPickerList({ settings, providers, onReload }: Props) {
  const { t } = useI18n();
  const ids = providers.map((p) => p.name);
  const labels: Record<string, string> = settings.model_labels ?? {};
  const models: string[] = settings.models ?? [];
  const providerTitle = (model: string) => {
    const id = providerOfModel(model, ids);
    const title = providers.find((p) => p.name === id)?.title;
    return title ? shortTitle(title) : id;
  };
  const remove = async (id: string) => {
    const answer = await removeModel(id).catch(() => null);
    if (answer?.ok) onReload();
  };
  const makeDefault = async (id: string) => {
    await setDefaultModel(id).catch(() => null);
    onReload();
  };
  return (
    <section className="models-section" data-testid="composer-picker">
      <h3>{t('models.pickerTitle')}</h3>
      <p className="muted">{t('models.pickerHelp')}</p>
      <ul className="model-list">
        {models.map((id) => {
          const isDefault = id === settings.model;
          return (
            <li key={id} className="model-row" data-model={id}>
              <input
                type="checkbox"
                checked
                disabled={isDefault}
                title={isDefault ? t('models.defaultLocked') : t('models.removeFromPicker')}
                onChange={() => void remove(id)}
              />
              <span>{labels[id] ?? id}</span>
              <span className="muted">{providerTitle(id)}</span>
              <DefaultModelMark isDefault={isDefault} onMakeDefault={() => void makeDefault(id)} />
            </li>
          );
        })}
      </ul>
    </section>
  );
}
