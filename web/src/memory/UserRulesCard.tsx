import { useEffect, useRef, useState } from 'react';
import { setMemorySettings } from '../api/memory';
import { useI18n } from '../i18n/useI18n';
import { readMemorySettings, type MemorySettingsRecord } from './useMemoryData';

export const SAVED_NOTICE_MS = 3000;

export function UserRulesCard({
  settings,
  onSettings,
  noticeMs = SAVED_NOTICE_MS,
}: {
  settings: MemorySettingsRecord;
  onSettings: (s: MemorySettingsRecord) => void;
  noticeMs?: number;
}) {
  const { t } = useI18n();
  const [text, setText] = useState(settings.user_rules);
  const [saved, setSaved] = useState(false);
  const timer = useRef<ReturnType<typeof setTimeout>>();
  useEffect(() => () => clearTimeout(timer.current), []);

  const save = async () => {
    const body = await setMemorySettings({ user_rules: text }).catch(() => null);
    const read = readMemorySettings(body);
    if (!read) return;
    onSettings(read);
    setSaved(true);
    clearTimeout(timer.current);
    timer.current = setTimeout(() => setSaved(false), noticeMs);
  };
  return (
    <section className="settings-card" data-testid="user-rules">
      <h3>{t('memory.instructionsTitle')}</h3>
      <p className="muted">{t('memory.instructionsHelp')}</p>
      <textarea
        rows={4}
        value={text}
        placeholder={t('memory.instructionsPlaceholder')}
        onChange={(e) => setText(e.target.value)}
      />
      <div className="settings-card-actions">
        <button type="button" className="primary" disabled={text === settings.user_rules} onClick={() => void save()}>
          {t('memory.save')}
        </button>
        {saved && (
          <span className="settings-notice" role="status">
            {t('memory.savedNotice')}
          </span>
        )}
      </div>
    </section>
  );
}
