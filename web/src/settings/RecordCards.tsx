import { useEffect, useState } from 'react';
import { setContextBar, setSessionsPeek } from '../api/settings';
import { useI18n } from '../i18n/useI18n';
import { SettingsCard } from './SettingsCard';
import type { SettingsLoad } from './useSettingsRecord';

export const DEFAULT_PEEK = 5;

/** Empty, zero or unreadable counts fall back to the default; others are kept within 1..50. */
export function sidebarCount(raw: string): number {
  const n = Math.trunc(Number(raw));
  if (!raw.trim() || !Number.isFinite(n) || n === 0) return DEFAULT_PEEK;
  return Math.min(50, Math.max(1, n));
}

const peekOf = (load: SettingsLoad) => (load.state === 'ok' && Number(load.record.sessions_peek)) || DEFAULT_PEEK;

export function SidebarCard({ load }: { load: SettingsLoad }) {
  const { t } = useI18n();
  const [count, setCount] = useState<number | null>(null);
  useEffect(() => {
    if (load.state !== 'loading') setCount(peekOf(load));
  }, [load]);
  if (count === null) return null;
  return (
    <SettingsCard title={t('settings.sidebar')} help={t('settings.sidebarHelp')}>
      <label className="settings-card-head">
        <span>{t('settings.sidebarCount')}</span>
        <input
          type="number"
          min={1}
          max={50}
          data-testid="sidebar-count"
          value={count}
          onChange={(e) => {
            const next = sidebarCount(e.target.value);
            setCount(next);
            setSessionsPeek(next).catch(() => undefined);
          }}
        />
      </label>
    </SettingsCard>
  );
}

export function ComposerCard({ load }: { load: SettingsLoad }) {
  const { t } = useI18n();
  const [on, setOn] = useState<boolean | null>(null);
  useEffect(() => {
    if (load.state !== 'loading') setOn(load.state === 'ok' && load.record.context_bar === true);
  }, [load]);
  if (on === null) return null;
  return (
    <SettingsCard title={t('settings.composer')} help={t('settings.contextBarHelp')}>
      <label className="settings-check">
        <input
          type="checkbox"
          data-testid="context-bar"
          checked={on}
          onChange={(e) => {
            setOn(e.target.checked);
            setContextBar(e.target.checked).catch(() => undefined);
          }}
        />
        <span>{t('settings.contextBar')}</span>
      </label>
    </SettingsCard>
  );
}
