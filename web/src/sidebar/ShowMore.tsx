import { useI18n } from '../i18n/useI18n';

/** "Show more (n)" for a group that shows only its first few sessions. */
export function ShowMore({ rest, onClick }: { rest: number; onClick: () => void }) {
  const { t } = useI18n();
  return (
    <button type="button" className="show-more" onClick={onClick}>
      {t('sidebar.showMore')} ({rest})
    </button>
  );
}
