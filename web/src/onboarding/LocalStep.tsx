import { Icon } from '../shared/icons/Icon';
import { getCloudStatus } from '../api/cloud';
import { getConnectors } from '../api/connectors';
import { useI18n } from '../i18n/useI18n';
import { useInterval } from '../shared/useInterval';

// Shown in English in every locale.
const TILES = [
  ['diamond', 'Bring your own model', 'Use an API key or a fully local Ollama model.'],
  ['folder', 'Your files stay local', 'Tenvora only opens folders you choose for a task.'],
  [
    'arrowsLeftRight',
    'Connect tools manually',
    'Add credentials from Connectors whenever you need them — no Tenvora account required.',
  ],
] as const;

export function LocalStep({ onContinue, pollMs }: { onContinue: () => void; pollMs: number }) {
  const { t } = useI18n();
  // Keeps the connection state warm for later screens; nothing here shows it.
  useInterval(
    () => {
      getConnectors().catch(() => undefined);
      getCloudStatus().catch(() => undefined);
    },
    pollMs,
    true,
  );
  return (
    <div className="onboarding-step" data-step="1">
      <header className="onboarding-head">
        <h2>{t('onboarding.localTitle')}</h2>
        <p className="muted">{t('onboarding.localIntro')}</p>
      </header>
      <div className="onboarding-tiles">
        {TILES.map(([icon, title, help]) => (
          <div className="onboarding-tile" key={title}>
            <span className="onboarding-glyph">
              <Icon name={icon} size={18} />
            </span>
            <strong>{title}</strong>
            <span className="muted">{help}</span>
          </div>
        ))}
      </div>
      <button type="button" className="primary" onClick={onContinue}>
        {t('onboarding.continue')}
      </button>
      <p className="muted onboarding-help">{t('onboarding.localFootnote')}</p>
    </div>
  );
}
