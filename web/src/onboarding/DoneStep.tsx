import { Icon } from '../shared/icons/Icon';
import { useI18n } from '../i18n/useI18n';
import type { FinishChoice } from './onboardingModel';

const CHOICES: Array<[Exclude<FinishChoice, null>, string, string, string]> = [
  [
    'automations',
    'clock',
    'Create your first automation',
    'A weekly digest or morning brief — pick a template and get running in minutes.',
  ],
  [
    'work',
    'sparkle',
    'Start working with Tenvora',
    'Open a session and ask — analyze files, draft, research, or build.',
  ],
];

export function DoneStep({ onFinish }: { onFinish: (choice: FinishChoice) => void }) {
  const { t } = useI18n();
  return (
    <div className="onboarding-step" data-step="2">
      <header className="onboarding-head onboarding-done">
        <span className="onboarding-check">
          <Icon name="check" size={22} />
        </span>
        <h2>{t('onboarding.done')}</h2>
        <p className="muted">{t('onboarding.startWays')}</p>
      </header>
      {CHOICES.map(([choice, icon, title, help]) => (
        <button
          type="button"
          key={choice}
          className="onboarding-choice"
          data-choice={choice}
          onClick={() => onFinish(choice)}
        >
          <span className="onboarding-glyph">
            <Icon name={icon} size={18} />
          </span>
          <span>
            <strong>{title}</strong>
            <span className="muted">{help}</span>
          </span>
        </button>
      ))}
      <p className="muted onboarding-help">{t('onboarding.replay')}</p>
    </div>
  );
}
