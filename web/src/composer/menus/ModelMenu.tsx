import { Menu } from '../../shared/menu/Menu';
import { useMenuButton } from '../../shared/menu/useMenuButton';
import { useText } from '../composerText';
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
  const menu = useMenuButton();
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
    <span className="menu-wrap">
      <button type="button" className="composer-pill" {...menu.button}>
        {modelLabel(model, modelLabels)}
      </button>
      {menu.open && (
        <Menu className="popover model-menu" trigger={menu.trigger} onClose={menu.close}>
          {modelChoices(model, models).map((id) => (
            <button
              key={id}
              type="button"
              role="menuitemradio"
              aria-checked={id === model}
              onClick={() => {
                onModelChange(id);
                menu.close();
              }}
            >
              {modelLabel(id, modelLabels)} {id === model && '✓'}
            </button>
          ))}
        </Menu>
      )}
    </span>
  );
}
