import { useI18n } from '../i18n/useI18n';
import type { MainKey } from '../i18n/mainCatalog';
import type { Updater } from './useUpdater';

export const installLabelKey = (phase: Updater['phase']): MainKey =>
  phase === 'downloading' ? 'update.downloading' : phase === 'installing' ? 'update.installing' : 'update.install';

export const installBlocked = (phase: Updater['phase']) => phase === 'downloading' || phase === 'installing';

function noteKey(updater: Updater): MainKey | null {
  if (updater.phase === 'installError') return 'update.installError';
  if (updater.feedback === 'latest') return 'settings.latest';
  if (updater.feedback === 'checkError') return 'settings.updateError';
  return null;
}

export function UpdateControl({ updater }: { updater: Updater }) {
  const { t } = useI18n();
  const note = noteKey(updater);
  return (
    <div className="update-control" data-testid="update-control">
      {updater.update ? (
        <button type="button" disabled={installBlocked(updater.phase)} onClick={updater.install}>
          {updater.phase === 'downloading' || updater.phase === 'installing'
            ? t(installLabelKey(updater.phase))
            : `${t('update.install')} · v${updater.update.version}`}
        </button>
      ) : (
        <button type="button" disabled={updater.checking} onClick={() => void updater.checkNow()}>
          {updater.checking ? t('settings.checkingUpdates') : t('settings.checkUpdates')}
        </button>
      )}
      {note && (
        <span className="muted update-note" data-testid="update-note">
          {t(note)}
        </span>
      )}
    </div>
  );
}
