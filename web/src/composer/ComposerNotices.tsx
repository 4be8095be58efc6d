import { Icon } from '../shared/icons/Icon';
import { useText } from './composerText';

/** Above the text box: dictation's failure, and the last notice about attached files (dismissable). */
export function ComposerNotices({
  error,
  notice,
  onDismiss,
}: {
  error: string;
  notice: string;
  onDismiss: () => void;
}) {
  const t = useText();
  return (
    <>
      {error && (
        <div className="composer-alert" role="alert">
          {error}
        </div>
      )}
      {notice && (
        <div className="composer-notice" data-testid="composer-notice">
          <span>{notice}</span>
          <button
            type="button"
            className="chip-remove"
            title={t('composer.dismiss')}
            aria-label={t('composer.dismiss')}
            onClick={onDismiss}
          >
            <Icon name="x" size={12} />
          </button>
        </div>
      )}
    </>
  );
}
