import { useEffect, useState } from 'react';
import { invokeOptional } from '../boot/bridge';
import { useI18n } from '../i18n/useI18n';
import type { MainKey } from '../i18n/mainCatalog';
import { SettingsCard } from './SettingsCard';

// Each switch reads and writes one shell setting; anything but an answered true shows off.
const SWITCHES: Array<{ get: string; set: string; label: MainKey; help: MainKey; testId: string }> = [
  {
    get: 'get_autostart',
    set: 'set_autostart',
    label: 'settings.openAtLogin',
    help: 'settings.openAtLoginHelp',
    testId: 'autostart',
  },
  {
    get: 'get_keep_awake',
    set: 'set_keep_awake',
    label: 'settings.keepAwake',
    help: 'settings.keepAwakeHelp',
    testId: 'keep-awake',
  },
];

function ShellSwitch({ spec }: { spec: (typeof SWITCHES)[number] }) {
  const { t } = useI18n();
  const [on, setOn] = useState(false);
  useEffect(() => {
    let live = true;
    invokeOptional(spec.get).then((v) => live && setOn(v === true));
    return () => void (live = false);
  }, [spec.get]);
  const change = async (enabled: boolean) => setOn((await invokeOptional(spec.set, { enabled })) === true);
  return (
    <div className="settings-switch">
      <label className="settings-check">
        <input type="checkbox" data-testid={spec.testId} checked={on} onChange={(e) => void change(e.target.checked)} />
        <span>{t(spec.label)}</span>
      </label>
      <p className="muted settings-help">{t(spec.help)}</p>
    </div>
  );
}

export function AlwaysOnCard() {
  const { t } = useI18n();
  return (
    <SettingsCard title={t('settings.alwaysOn')} testId="always-on">
      {SWITCHES.map((spec) => (
        <ShellSwitch key={spec.get} spec={spec} />
      ))}
    </SettingsCard>
  );
}
