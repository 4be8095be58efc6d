import { useState } from 'react';
import { deleteAllMemory, setMemorySettings } from '../api/memory';
import { useI18n } from '../i18n/useI18n';
import { MemoryRow } from './MemoryRow';
import { UserRulesCard } from './UserRulesCard';
import { readMemorySettings, useMemoryData } from './useMemoryData';
import './memory.css';

export function MemorySettings() {
  const { t } = useI18n();
  const { settings, setSettings, entries, reload } = useMemoryData();
  // Which notice the switch card shows after a change; none before the first change.
  const [switched, setSwitched] = useState(false);
  const [forgotten, setForgotten] = useState(false);

  if (!settings)
    return (
      <p className="muted" data-testid="memory-loading">
        {t('memory.loading')}
      </p>
    );

  const toggle = async () => {
    const body = await setMemorySettings({ enabled: !settings.enabled }).catch(() => null);
    const read = readMemorySettings(body);
    if (read) {
      setSettings(read);
      setSwitched(true);
    }
  };
  const forgetAll = async () => {
    if (!window.confirm(t('memory.deleteConfirm'))) return;
    await deleteAllMemory().catch(() => undefined);
    setForgotten(true);
    reload();
  };

  return (
    <div className="memory-settings" data-testid="memory-settings">
      <header className="settings-header">
        <h2>{t('memory.title')}</h2>
        <p className="muted">{t('memory.subtitle')}</p>
      </header>
      <section className="settings-card memory-switch">
        <div className="settings-card-row">
          <div>
            <h3>{t('memory.rememberTitle')}</h3>
            <p className="muted">{t('memory.rememberHelp')}</p>
          </div>
          <input
            type="checkbox"
            role="switch"
            className="switch"
            title={t('memory.rememberControl')}
            aria-label={t('memory.rememberControl')}
            checked={settings.enabled}
            onChange={() => void toggle()}
          />
        </div>
        {switched && (
          <p className="settings-notice" role="status">
            {t(settings.enabled ? 'memory.enabledNotice' : 'memory.disabledNotice')}
          </p>
        )}
      </section>
      <section className="settings-card" data-testid="memory-learned">
        <div className="settings-card-row">
          <h3>{t('memory.learnedTitle')}</h3>
          {entries.length > 0 && (
            <button type="button" className="danger-link" onClick={() => void forgetAll()}>
              {t('memory.forgetEverything')}
            </button>
          )}
        </div>
        <p className="muted">{t('memory.learnedHelp')}</p>
        {forgotten && entries.length === 0 && (
          <p className="settings-notice" role="status">
            {t('memory.deleteSuccess')}
          </p>
        )}
        {!forgotten && entries.length === 0 && <p className="muted memory-empty">{t('memory.empty')}</p>}
        {entries.length > 0 && (
          <ul className="memory-list">
            {entries.map((entry) => (
              <MemoryRow key={String(entry.id)} entry={entry} onChanged={reload} />
            ))}
          </ul>
        )}
      </section>
      <UserRulesCard settings={settings} onSettings={setSettings} />
    </div>
  );
}
