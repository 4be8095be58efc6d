import { useI18n } from '../i18n/useI18n';

interface Props {
  label: string;
  disabled?: boolean;
  onConfirm: () => void;
  onCancel: () => void;
}

/** The confirm and cancel buttons at the foot of a skill card. */
export function SkillCardActions({ label, disabled, onConfirm, onCancel }: Props) {
  const { t } = useI18n();
  return (
    <div className="settings-card-actions">
      <button type="button" className="primary" disabled={disabled} onClick={onConfirm}>
        {label}
      </button>
      <button type="button" onClick={onCancel}>
        {t('skills.cancel')}
      </button>
    </div>
  );
}
