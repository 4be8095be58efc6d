import { useOutsideClose } from '../../shared/useOutsideClose';
import { useText } from '../composerText';
import { useRef, useState } from 'react';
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
  const [open, setOpen] = useState(false);
  const wrapper = useOutsideClose<HTMLSpanElement>(open, () => setOpen(false));
  const input = useRef<HTMLInputElement>(null);
  const pick = (filter: string) => {
    setOpen(false);
    if (!input.current) return;
    input.current.accept = filter;
    input.current.click();
  };
  return (
    <span className="menu-wrap" ref={wrapper}>
      <button
        type="button"
        className="icon-button attach-button"
        title={t('composer.attach')}
        aria-label={t('composer.attach')}
        onClick={() => setOpen(!open)}
      >
        <Icon name="plus" size={16} />
      </button>
      {open && (
        <div className="popover attach-menu" role="menu">
          {CHOICES.map((c) => (
            <button key={c.filter} type="button" role="menuitem" onClick={() => pick(ATTACH_FILTERS[c.filter])}>
              {t(c.label)}
            </button>
          ))}
        </div>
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
