import { workspaceCatalog } from '../../i18n/feature/workspaceCatalog';
import { Icon } from '../../shared/icons/Icon';
import { formatSize } from '../artifactFormat';
import type { FolderEntry } from '../artifactTypes';

export const childPath = (folder: string, name: string) => `${folder.replace(/\/+$/, '')}/${name}`;

export function FolderView({
  path,
  entries,
  onOpenPath,
}: {
  path: string;
  entries: FolderEntry[];
  onOpenPath: (path: string) => void;
}) {
  const t = workspaceCatalog.useFeatureI18n();
  if (entries.length === 0) return <p className="muted">{t('artifact.folderEmpty')}</p>;
  return (
    <ul className="artifact-folder">
      {entries.map((entry) => (
        <li key={entry.name}>
          <button type="button" onClick={() => onOpenPath(childPath(path, entry.name))}>
            <Icon name={entry.dir ? 'folder' : 'file'} size={14} />
            <span className="artifact-folder-name">{entry.name}</span>
            {!entry.dir && <span className="muted">{formatSize(entry.size ?? 0)}</span>}
          </button>
        </li>
      ))}
    </ul>
  );
}
