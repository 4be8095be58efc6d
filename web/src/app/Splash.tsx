import { MARK_URL } from '../assets/brandAssets';
import { useI18n } from '../i18n/useI18n';

/** Stands where the conversation will be while the agent server starts and the last one is reopened. */
export function Splash({ restoring }: { restoring: boolean }) {
  const { t } = useI18n();
  return (
    <div className="splash" data-testid="splash" role="status">
      <img className="splash-mark" src={MARK_URL} width={48} height={48} alt="" />
      <div className="splash-text">{t(restoring ? 'boot.restoring' : 'boot.starting')}</div>
    </div>
  );
}
