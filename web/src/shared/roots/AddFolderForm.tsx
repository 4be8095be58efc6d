import { useState, type KeyboardEvent } from 'react';
import { pickFolder } from './pickFolder';
import { workspaceCatalog } from '../../i18n/feature/workspaceCatalog';
import { Icon } from '../icons/Icon';

interface Props {
  onAdd: (path: string, writable: boolean) => boolean | void | Promise<boolean | void>;
  busy?: boolean;
  compact?: boolean;
  startOpen?: boolean;
  onDismiss?: () => void;
}

export function AddFolderForm({ onAdd, busy = false, compact = false, startOpen = false, onDismiss }: Props) {
  const t = workspaceCatalog.useFeatureI18n();
  const [open, setOpen] = useState(startOpen);
  const [path, setPath] = useState('');
  const [writable, setWritable] = useState(false);

  const close = () => {
    setOpen(false);
    setPath('');
    setWritable(false);
    onDismiss?.();
  };

  const add = async () => {
    const trimmed = path.trim();
    if (busy || trimmed === '') return;
    const result = await onAdd(trimmed, writable);
    if (result !== false) close();
  };

  const choose = async () => {
    const picked = await pickFolder();
    if (picked) setPath(picked);
  };

  const onKeyDown = (event: KeyboardEvent<HTMLInputElement>) => {
    if (event.key === 'Enter') {
      event.preventDefault();
      void add();
    } else if (event.key === 'Escape') {
      event.preventDefault();
      close();
    }
  };

  if (!open) {
    return (
      <button
        type="button"
        className={compact ? 'add-folder-open compact' : 'add-folder-open'}
        onClick={() => setOpen(true)}
      >
        <Icon name="folderPlus" size={14} />
        {t('folder.give')}
      </button>
    );
  }

  return (
    <div className={compact ? 'add-folder-form compact' : 'add-folder-form'}>
      <div className="add-folder-row">
        <input
          autoFocus
          spellCheck={false}
          value={path}
          placeholder={t('folder.placeholder')}
          onChange={(e) => setPath(e.target.value)}
          onKeyDown={onKeyDown}
        />
        <button
          type="button"
          className="icon-button"
          title={t('folder.choose')}
          aria-label={t('folder.choose')}
          onClick={choose}
        >
          <Icon name="folder" size={14} />
        </button>
      </div>
      <div className="add-folder-row">
        <label title={t('folder.writeHint')}>
          <input type="checkbox" checked={writable} onChange={(e) => setWritable(e.target.checked)} />
          {t('folder.allowWrites')}
        </label>
        <span className="spacer" />
        <button type="button" onClick={close}>
          {t('common.cancel')}
        </button>
        <button type="button" className="primary" disabled={busy || path.trim() === ''} onClick={() => void add()}>
          {t('common.add')}
        </button>
      </div>
    </div>
  );
}
