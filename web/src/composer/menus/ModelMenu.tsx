import { useOutsideClose } from '../../shared/useOutsideClose';
import { useText } from '../composerText';
import { useState } from 'react';
import { useI18n } from '../../i18n/useI18n';
import { modelLabel } from '../usage/usageMath';
import { Icon } from '../../shared/icons/Icon';

/** The current model first, then the others, each once. */
export const modelChoices = (model: string, models: readonly string[]) => [
  ...new Set([model, ...models].filter(Boolean)),
];

export function ModelMenu({
  model,
  models,
  modelLabels,
  modelReady,
  onModelChange,
  onConnectModel,
}: {
  model: string;
  models: readonly string[];
  modelLabels: Record<string, string>;
  modelReady: boolean;
  onModelChange: (model: string) => void;
  onConnectModel: () => void;
}) {
  const t = useText();
  const [open, setOpen] = useState(false);
  const wrapper = useOutsideClose<HTMLSpanElement>(open, () => setOpen(false));
  if (!modelReady) {
    return (
      <button
        type="button"
        className="composer-pill warn"
        title={t('composer.connectModel')}
        aria-label={t('composer.noModelAria')}
        onClick={onConnectModel}
      >
        <Icon name="warning" size={12} /> {t('composer.noModelPill')}
      </button>
    );
  }
  if (models.length === 0) {
    return (
      <button type="button" className="composer-pill" disabled title={t('composer.loadingModelsTitle')}>
        {t('composer.loadingModels')}
      </button>
    );
  }
  return (
    <span className="menu-wrap" ref={wrapper}>
      <button
        type="button"
        className="composer-pill"
        aria-haspopup="menu"
        aria-expanded={open}
        onClick={() => setOpen(!open)}
      >
        {modelLabel(model, modelLabels)}
      </button>
      {open && (
        <div className="popover model-menu" role="menu">
          {modelChoices(model, models).map((id) => (
            <button
              key={id}
              type="button"
              role="menuitemradio"
              aria-checked={id === model}
              onClick={() => {
                onModelChange(id);
                setOpen(false);
              }}
            >
              {modelLabel(id, modelLabels)} {id === model && '✓'}
            </button>
          ))}
        </div>
      )}
    </span>
  );
}
