import { Menu } from '../../shared/menu/Menu';
import { useMenuButton } from '../../shared/menu/useMenuButton';
import { useText } from '../composerText';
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
  const menu = useMenuButton();
  const option = MODE_OPTIONS.find((o) => o.mode === mode);
  const label = option ? t(option.label) : OTHER_MODE_KEYS[mode] ? ta(OTHER_MODE_KEYS[mode]) : mode;
  const title = `${t('composer.mode')}: ${label}${unattended ? ` · ${t('composer.toInbox')}` : ''}`;
  return (
    <span className="menu-wrap">
      <button type="button" className="composer-pill" title={title} {...menu.button}>
        {label}
      </button>
      {menu.open && (
        <Menu className="popover mode-menu" trigger={menu.trigger} onClose={menu.close}>
          {MODE_OPTIONS.map((o) => (
            <button
              key={o.mode}
              type="button"
              role="menuitemradio"
              aria-checked={o.mode === mode}
              onClick={() => {
                onModeChange(o.mode);
                menu.close();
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
        </Menu>
      )}
    </span>
  );
}
