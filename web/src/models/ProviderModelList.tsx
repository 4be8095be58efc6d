import { useState } from 'react';
import { addModel, removeModel, setDefaultModel } from '../api/settings';
import { useI18n } from '../i18n/useI18n';
import { DefaultModelMark } from './DefaultModelMark';
import { applyModelsAnswer } from './modelAnswers';
import type { SettingsRecord } from './settingsRecord';
import { handAddedModel, MODEL_FAMILIES, providerModelRows, stripProvider } from './providerLogic';

interface Props {
  provider: string;
  suggested: string[];
  settings: SettingsRecord;
  providerIds: string[];
  onChange: (next: SettingsRecord) => void;
  onReload: () => void;
}

export function ProviderModelList({ provider, suggested, settings, providerIds, onChange, onReload }: Props) {
  const { t } = useI18n();
  const [typed, setTyped] = useState('');
  const families = MODEL_FAMILIES[provider];
  const [family, setFamily] = useState(families?.[0]?.value ?? '');
  const curated: string[] = settings.models ?? [];
  const labels: Record<string, string> = settings.model_labels ?? {};
  const rows = providerModelRows(provider, suggested, curated, providerIds);

  const take = (answer: unknown) => {
    const next = applyModelsAnswer(settings, answer);
    if (next) onChange(next);
    return Boolean(next);
  };
  const toggle = async (id: string, on: boolean) => take(await (on ? addModel(id) : removeModel(id)).catch(() => null));
  const makeDefault = async (id: string) => {
    if (!curated.includes(id) && !(await toggle(id, true))) return;
    await setDefaultModel(id).catch(() => null);
    onReload();
  };
  const add = async () => {
    if (!typed.trim()) return;
    if (take(await addModel(handAddedModel(provider, typed, family, providerIds)).catch(() => null))) setTyped('');
  };

  return (
    <div className="provider-models" data-testid="provider-models">
      <ul className="model-list">
        {rows.map((id) => {
          const ticked = curated.includes(id);
          const isDefault = id === settings.model;
          return (
            <li key={id} className={ticked ? 'model-row' : 'model-row dim'} title={id} data-model={id}>
              <input
                type="checkbox"
                checked={ticked}
                disabled={isDefault}
                title={isDefault ? t('models.defaultLocked') : undefined}
                onChange={(e) => void toggle(id, e.target.checked)}
              />
              <span>{labels[id] ?? stripProvider(id, providerIds)}</span>
              <DefaultModelMark isDefault={isDefault} onMakeDefault={() => void makeDefault(id)} />
            </li>
          );
        })}
      </ul>
      <div className="model-add">
        {families && (
          <select aria-label={t('models.family')} value={family} onChange={(e) => setFamily(e.target.value)}>
            {families.map((f) => (
              <option key={f.value} value={f.value}>
                {t(f.labelKey as 'models.family')}
              </option>
            ))}
          </select>
        )}
        <input
          type="text"
          data-testid="model-add-input"
          placeholder={t('models.addPlaceholder')}
          value={typed}
          onChange={(e) => setTyped(e.target.value)}
          onKeyDown={(e) => e.key === 'Enter' && void add()}
        />
        <button type="button" disabled={!typed.trim()} onClick={() => void add()}>
          {t('models.add')}
        </button>
      </div>
    </div>
  );
}
