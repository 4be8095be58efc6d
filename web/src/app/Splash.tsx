import { MARK_URL } from '../assets/brandAssets';
import { useI18n } from '../i18n/useI18n';
import { SimulatedWindowButtons, SplashTitleStrip } from './TitleBarOverlay';

export function Splash({ restoring, overlay }: { restoring: boolean; overlay: { on: boolean; simulated: boolean } }) {
  const { t } = useI18n();
  return (
    <div className={overlay.on ? 'splash with-overlay' : 'splash'} data-testid="splash">
      {overlay.on && <SplashTitleStrip label={t('brand.localName')} />}
      {overlay.simulated && <SimulatedWindowButtons />}
      <img className="splash-mark" src={MARK_URL} width={48} height={48} alt="" />
      <div className="splash-text">{t(restoring ? 'boot.restoring' : 'boot.starting')}</div>
    </div>
  );
}
