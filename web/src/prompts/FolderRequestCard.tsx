import { useState } from 'react';
import { pickFolder } from '../shared/roots/pickFolder';
import { conversationCatalog } from '../i18n/feature/conversationCatalog';
import { workspaceCatalog } from '../i18n/feature/workspaceCatalog';
import { useI18n } from '../i18n/useI18n';
import { Icon } from '../shared/icons/Icon';
import type { DirRequestItem } from './promptItems';

export function FolderRequestCard({
  item,
  onRespond,
}: {
  item: DirRequestItem;
  onRespond: (granted: boolean, path: string, writable: boolean) => void;
}) {
  const { t } = useI18n();
  const tb = conversationCatalog.useFeatureI18n();
  const tc = workspaceCatalog.useFeatureI18n();
  const [path, setPath] = useState(item.path ?? '');
  const [writable, setWritable] = useState(item.writable === true);
  const choose = async () => {
    const chosen = await pickFolder().catch(() => null);
    if (chosen) setPath(chosen);
  };
  return (
    <div className="prompt-card folder-request" data-testid="folder-request-card">
      <div className="prompt-card-head">
        <Icon name="folder" size={16} /> {tb('prompt.directoryTitle')}
      </div>
      {item.reason && <p className="prompt-reason">“{item.reason}”</p>}
      <div className="folder-request-path">
        <input value={path} placeholder={tc('folder.placeholder')} onChange={(e) => setPath(e.target.value)} />
        <button
          type="button"
          className="icon-button"
          title={tc('folder.choose')}
          aria-label={tc('folder.choose')}
          onClick={choose}
        >
          <Icon name="folder" size={14} />
        </button>
      </div>
      <label className="checkbox">
        <input type="checkbox" checked={writable} onChange={(e) => setWritable(e.target.checked)} />{' '}
        {tb('prompt.allowWriting')}
      </label>
      <div className="decision-row">
        <button type="button" className="button decision-quiet" onClick={() => onRespond(false, '', false)}>
          {t('directory.decline')}
        </button>
        <button
          type="button"
          className="button decision-primary"
          disabled={!path.trim()}
          onClick={() => onRespond(true, path.trim(), writable)}
        >
          {t('directory.grant')}
        </button>
      </div>
    </div>
  );
}
