import { setOnboarded } from '../api/settings';
import { isDesktopShell } from '../boot/platform';
import { useI18n } from '../i18n/useI18n';
import { OPEN_ONBOARDING } from './events';
import { SettingsCard } from './SettingsCard';
import { UpdateControl } from './UpdateControl';
import type { Updater } from './useUpdater';

export function SetupCard({ updater }: { updater: Updater }) {
  const { t } = useI18n();
  const runSetup = () =>
    setOnboarded(false).then(
      () => window.dispatchEvent(new Event(OPEN_ONBOARDING)),
      () => undefined,
    );
  return (
    <SettingsCard title={t('settings.setupUpdates')} help={t('settings.setupHelp')} testId="setup-card">
      <div className="settings-inline">
        <button type="button" onClick={runSetup}>
          {t('settings.runSetup')}
        </button>
        {isDesktopShell() && <UpdateControl updater={updater} />}
      </div>
    </SettingsCard>
  );
}
