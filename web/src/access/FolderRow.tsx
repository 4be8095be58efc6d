import { workspaceCatalog } from '../i18n/feature/workspaceCatalog';
import type { SessionRoot } from '../shared/roots/useSessionRoots';
import { lastSegment } from './accessText';
import { Icon } from '../shared/icons/Icon';

interface Props {
  root: SessionRoot;
  branch?: string | null;
  scratchPrimary?: boolean;
  busy: boolean;
  onToggle: () => void;
  onRemove: () => void;
}

export function FolderRow({ root, branch, scratchPrimary, busy, onToggle, onRemove }: Props) {
  const t = workspaceCatalog.useFeatureI18n();
  const missing = root.exists === false;
  const label = root.primary
    ? scratchPrimary
      ? t('root.temporary')
      : lastSegment(root.path)
    : root.label || lastSegment(root.path);
  return (
    <div className={missing ? 'access-folder missing' : 'access-folder'} data-path={root.path}>
      <div className="access-folder-text">
        <span className="access-folder-label">
          {label}
          {root.primary && <span className="access-tag">{t('root.main')}</span>}
          {root.primary && branch && (
            <span className="access-branch">
              <Icon name="branch" size={12} /> {branch}
            </span>
          )}
          {missing && <span className="access-tag missing">{t('root.missing')}</span>}
        </span>
        <small className="access-folder-path">{root.path}</small>
      </div>
      <button
        type="button"
        className="access-mode"
        disabled={busy || root.primary}
        title={root.primary ? t('root.mainAlways') : t('root.toggle')}
        onClick={onToggle}
      >
        {root.writable || root.primary ? t('root.readWrite') : t('root.readOnly')}
      </button>
      {!root.primary && (
        <button
          type="button"
          className="access-remove"
          disabled={busy}
          title={t('root.remove')}
          aria-label={t('root.remove')}
          onClick={onRemove}
        >
          ×
        </button>
      )}
    </div>
  );
}
