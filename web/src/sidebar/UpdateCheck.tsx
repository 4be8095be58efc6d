import { isDesktopShell } from '../boot/platform';
import { useI18n } from '../i18n/useI18n';
import type { Updater } from '../settings/useUpdater';
import { Icon } from '../shared/icons/Icon';

/** The footer's update check: spins while checking, shows a found version, says how a check went. */
export function UpdateCheck({ updater, inShell = isDesktopShell() }: { updater: Updater; inShell?: boolean }) {
  const { t } = useI18n();
  if (!inShell) return null;
  const found = updater.update;
  const label = updater.checking
    ? t('settings.checkingUpdates')
    : found
      ? `${t('settings.checkUpdates')} · v${found.version}`
      : t('settings.checkUpdates');
  return (
    <div className="update-check">
      {updater.feedback && (
        <div className="update-bubble" role="status" data-testid="update-bubble" data-feedback={updater.feedback}>
          {t(updater.feedback === 'latest' ? 'settings.latest' : 'settings.updateError')}
        </div>
      )}
      <button
        type="button"
        className="update-check-button"
        data-testid="update-check"
        data-checking={updater.checking}
        disabled={updater.checking || updater.phase === 'installing'}
        onClick={() => void updater.checkNow()}
      >
        <Icon name="refresh" size={14} className={updater.checking ? 'spinning' : undefined} />
        <span className="update-check-label">{label}</span>
        {found && <span className="update-dot" data-testid="update-dot" aria-hidden />}
      </button>
    </div>
  );
}
