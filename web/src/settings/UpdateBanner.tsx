import { useI18n } from '../i18n/useI18n';
import { installBlocked, installLabelKey } from './UpdateControl';
import type { Updater } from './useUpdater';
import './settings.css';

export function UpdateBanner({ updater }: { updater: Updater }) {
  const { t } = useI18n();
  const { update, phase } = updater;
  if (!update) return null;
  return (
    <div className="update-banner" role="status" data-testid="update-banner" data-phase={phase}>
      <strong>{t('update.availableTitle')}</strong>
      <p>{t('update.availableBody', { version: update.version })}</p>
      {phase === 'installError' && <p className="update-banner-error">{t('update.installError')}</p>}
      <div className="update-banner-actions">
        <button type="button" className="primary" disabled={installBlocked(phase)} onClick={updater.install}>
          {t(installLabelKey(phase))}
        </button>
        <button type="button" disabled={phase === 'installing'} onClick={updater.dismiss}>
          {t('update.later')}
        </button>
      </div>
    </div>
  );
}
