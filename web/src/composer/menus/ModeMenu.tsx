import { useOutsideClose } from '../../shared/useOutsideClose';
import { useText } from '../composerText';
import { useState } from 'react';
import { noticesCatalog } from '../../i18n/feature/noticesCatalog';
import { useI18n } from '../../i18n/useI18n';
import { MODE_OPTIONS, OTHER_MODE_KEYS } from './modes';

export function ModeMenu({
  mode,
  unattended,
  onModeChange,
  onUnattendedChange,
}: {
  mode: string;
  unattended: boolean;
  onModeChange: (mode: string) => void;
  onUnattendedChange?: (on: boolean) => void;
}) {
  const t = useText();
  const ta = noticesCatalog.useFeatureI18n();
  const [open, setOpen] = useState(false);
  const wrapper = useOutsideClose<HTMLSpanElement>(open, () => setOpen(false));
  const option = MODE_OPTIONS.find((o) => o.mode === mode);
  const label = option ? t(option.label) : OTHER_MODE_KEYS[mode] ? ta(OTHER_MODE_KEYS[mode]) : mode;
  const title = `${t('composer.mode')}: ${label}${unattended ? ` · ${t('composer.toInbox')}` : ''}`;
  return (
    <span className="menu-wrap" ref={wrapper}>
      <button
        type="button"
        className="composer-pill"
        title={title}
        aria-haspopup="menu"
        aria-expanded={open}
        onClick={() => setOpen(!open)}
      >
        {label}
      </button>
      {open && (
        <div className="popover mode-menu" role="menu">
          {MODE_OPTIONS.map((o) => (
            <button
              key={o.mode}
              type="button"
              role="menuitemradio"
              aria-checked={o.mode === mode}
              onClick={() => {
                onModeChange(o.mode);
                setOpen(false);
              }}
            >
              <span className="menu-label">
                {t(o.label)} {o.mode === mode && '✓'}
              </span>
              <span className="menu-help muted">{t(o.help)}</span>
            </button>
          ))}
          {onUnattendedChange && (
            <label className="menu-switch">
              <input
                type="checkbox"
                role="switch"
                checked={unattended}
                onChange={(e) => onUnattendedChange(e.target.checked)}
              />
              <span className="menu-label">{t('composer.toInbox')}</span>
              <span className="menu-help muted">{t('composer.toInboxHint')}</span>
            </label>
          )}
        </div>
      )}
    </span>
  );
}
