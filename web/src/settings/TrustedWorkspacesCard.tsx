import { useCallback, useEffect, useState } from 'react';
import { getTrustedWorkspaces, setWorkspaceTrusted } from '../api/workspaces';
import { noticesCatalog } from '../i18n/feature/noticesCatalog';
import { useI18n } from '../i18n/useI18n';
import { SettingsCard } from './SettingsCard';

interface TrustedEntry {
  workspace: string;
  requested_commands?: unknown[];
  exists?: boolean;
}

function allowanceText(ta: ReturnType<typeof noticesCatalog.useFeatureI18n>, entry: TrustedEntry): string {
  const count = Array.isArray(entry.requested_commands) ? entry.requested_commands.length : 0;
  const allowances =
    count === 0 ? ta('trust.none') : ta(count === 1 ? 'trust.allowance.one' : 'trust.allowance.many', { count });
  return entry.exists === false ? `${allowances} · ${ta('trust.folderUnavailable')}` : allowances;
}

export function TrustedWorkspacesCard() {
  const { t } = useI18n();
  const ta = noticesCatalog.useFeatureI18n();
  const [entries, setEntries] = useState<TrustedEntry[] | null>(null);
  const reload = useCallback(() => {
    getTrustedWorkspaces().then(
      (list) => setEntries(Array.isArray(list) ? (list as TrustedEntry[]) : []),
      () => setEntries([]),
    );
  }, []);
  useEffect(reload, [reload]);
  const revoke = async (path: string) => {
    if (!window.confirm(ta('trust.revokeConfirm', { path }))) return;
    await setWorkspaceTrusted(path, false).catch(() => undefined);
    reload();
  };
  return (
    <SettingsCard title={t('settings.trustedWorkspaces')} help={t('settings.trustedHelp')} testId="trusted-card">
      {entries === null && <p className="muted">{t('settings.loading')}</p>}
      {entries?.length === 0 && <p className="muted">{t('settings.noTrusted')}</p>}
      {entries && entries.length > 0 && (
        <ul className="settings-list">
          {entries.map((entry) => (
            <li key={entry.workspace} data-testid="trusted-row">
              <span>
                <span className="settings-path">{entry.workspace}</span>
                <span className="muted settings-help">{allowanceText(ta, entry)}</span>
              </span>
              <button type="button" onClick={() => revoke(entry.workspace)}>
                {t('settings.revoke')}
              </button>
            </li>
          ))}
        </ul>
      )}
    </SettingsCard>
  );
}
