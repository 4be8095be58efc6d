import { conversationCatalog } from '../i18n/feature/conversationCatalog';

export const RUN_PREFIX = '__run__';

export function RunBanner({ title, onBack }: { title?: string; onBack: () => void }) {
  const t = conversationCatalog.useFeatureI18n();
  return (
    <div className="run-banner" data-testid="run-banner">
      <span>
        {t('run.scheduled')}
        {title ? ` — ${title}` : ''}
        {' · '}
        {t('run.startedByAutomation')}
      </span>
      <button type="button" onClick={onBack}>
        {t('run.back')}
      </button>
    </div>
  );
}
