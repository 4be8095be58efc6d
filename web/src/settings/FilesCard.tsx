import { useEffect, useRef, useState } from 'react';
import { setScratchBase } from '../api/settings';
import { pickFolder } from '../boot/bridge';
import { isDesktopShell } from '../boot/platform';
import { useI18n } from '../i18n/useI18n';
import { locationErrorMessage } from '../shared/errors/errorMessages';
import { SettingsCard } from './SettingsCard';
import type { SettingsLoad } from './useSettingsRecord';

export function FilesCard({ load, onSaved }: { load: SettingsLoad; onSaved: () => void }) {
  const { t, locale } = useI18n();
  const [path, setPath] = useState('');
  const [message, setMessage] = useState('');
  const filled = useRef(false);
  useEffect(() => {
    if (load.state !== 'ok' || filled.current) return;
    filled.current = true;
    setPath(typeof load.record.scratch_base === 'string' ? load.record.scratch_base : '');
  }, [load]);
  if (load.state !== 'ok') return null;

  const save = async () => {
    try {
      const answer = await setScratchBase(path.trim());
      if (answer?.ok) {
        setMessage(t('settings.saved'));
        onSaved();
      } else setMessage(locationErrorMessage(locale, answer?.error));
    } catch (e) {
      setMessage(locationErrorMessage(locale, e));
    }
  };
  const browse = async () => {
    const chosen = await pickFolder();
    if (chosen) setPath(chosen);
  };
  return (
    <SettingsCard title={t('settings.files')} help={t('settings.filesHelp')} testId="files-card">
      <div className="settings-inline">
        <input
          type="text"
          data-testid="scratch-base"
          placeholder="~/Tenvora"
          value={path}
          onChange={(e) => setPath(e.target.value)}
          onKeyDown={(e) => {
            if (e.key === 'Enter') void save();
          }}
        />
        {isDesktopShell() && (
          <button type="button" onClick={browse}>
            {t('settings.browse')}
          </button>
        )}
        <button type="button" disabled={!path.trim()} onClick={save}>
          {t('settings.save')}
        </button>
      </div>
      {message && (
        <p className="settings-message" data-testid="files-message">
          {message}
        </p>
      )}
    </SettingsCard>
  );
}
