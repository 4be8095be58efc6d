import { Menu } from '../../shared/menu/Menu';
import { useMenuButton } from '../../shared/menu/useMenuButton';
import { useText } from '../composerText';
import { useRef } from 'react';
import { useI18n } from '../../i18n/useI18n';
import type { TextKey } from '../composerText';
import { ATTACH_FILTERS } from './fileRules';
import { Icon } from '../../shared/icons/Icon';

const CHOICES: readonly { filter: keyof typeof ATTACH_FILTERS; label: TextKey }[] = [
  { filter: 'image', label: 'composer.photoOrImage' },
  { filter: 'pdf', label: 'composer.pdf' },
  { filter: 'other', label: 'composer.otherFiles' },
];

export function AttachMenu({ onFiles }: { onFiles: (files: File[]) => void }) {
  const t = useText();
  const menu = useMenuButton();
  const input = useRef<HTMLInputElement>(null);
  const pick = (filter: string) => {
    menu.close();
    if (!input.current) return;
    input.current.accept = filter;
    input.current.click();
  };
  return (
    <span className="menu-wrap">
      <button
        type="button"
        className="icon-button attach-button"
        title={t('composer.attach')}
        aria-label={t('composer.attach')}
        {...menu.button}
      >
        <Icon name="plus" size={16} />
      </button>
      {menu.open && (
        <Menu className="popover attach-menu" trigger={menu.trigger} onClose={menu.close}>
          {CHOICES.map((c) => (
            <button key={c.filter} type="button" role="menuitem" onClick={() => pick(ATTACH_FILTERS[c.filter])}>
              {t(c.label)}
            </button>
          ))}
        </Menu>
      )}
      <input
        ref={input}
        type="file"
        multiple
        hidden
        data-testid="attach-input"
        onChange={(e) => {
          const files = Array.from(e.target.files ?? []);
          e.target.value = '';
          if (files.length > 0) onFiles(files);
        }}
      />
    </span>
  );
}
