import { useI18n } from '../i18n/useI18n';

/** The default model's badge, or the button that makes a model the default. */
export function DefaultModelMark({ isDefault, onMakeDefault }: { isDefault: boolean; onMakeDefault: () => void }) {
  const { t } = useI18n();
  return isDefault ? (
    <span className="models-badge models-badge-dark">{t('models.default')}</span>
  ) : (
    <button type="button" className="models-link" onClick={onMakeDefault}>
      {t('models.makeDefault')}
    </button>
  );
}
