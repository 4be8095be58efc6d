import { useEffect, useState } from 'react';
import { getRecentWorkspaces, openFolderWorkspace, type RecentWorkspace } from '../../api';
import { pickFolder } from '../../shared/roots/pickFolder';
import { workspaceCatalog } from '../../i18n/feature/workspaceCatalog';
import { Icon } from '../../shared/icons/Icon';

export interface FolderGateProps {
  create: boolean;
  onChoose: (path: string, branch: string | null) => void;
  onCancel?: () => void;
}

export function FolderGate({ create, onChoose, onCancel }: FolderGateProps) {
  const t = workspaceCatalog.useFeatureI18n();
  const [path, setPath] = useState('');
  const [error, setError] = useState('');
  const [recent, setRecent] = useState<RecentWorkspace[]>([]);
  useEffect(() => {
    getRecentWorkspaces().then(setRecent, () => setRecent([]));
  }, []);

  const open = async (target: string, createFlag: boolean) => {
    const trimmed = target.trim();
    if (!trimmed) return;
    setError('');
    const answer: any = await openFolderWorkspace(trimmed, createFlag).catch(() => null);
    if (answer?.ok) onChoose(String(answer.path ?? trimmed), answer.git_branch ?? null);
    else setError((typeof answer?.error === 'string' && answer.error) || t('gate.openError'));
  };
  const browse = async () => {
    const chosen = await pickFolder().catch(() => null);
    if (!chosen) return;
    setPath(chosen);
    void open(chosen, create);
  };

  return (
    <div className="folder-gate" data-testid="folder-gate">
      <div className="folder-gate-card">
        <div className="folder-gate-mark" aria-hidden>
          <Icon name="sparkle" size={24} />
        </div>
        <h2>{create ? t('gate.newProject') : t('gate.chooseFolder')}</h2>
        <p className="muted">{create ? t('gate.createDesc') : t('gate.openDesc')}</p>
        <div className="folder-gate-row">
          <input
            autoFocus
            value={path}
            placeholder={t('gate.path')}
            onChange={(e) => setPath(e.target.value)}
            onKeyDown={(e) => {
              if (e.key === 'Enter') {
                e.preventDefault();
                void open(path, create);
              }
            }}
          />
          <button type="button" className="button" title={t('gate.pickFolder')} onClick={browse}>
            {t('gate.browse')}
          </button>
          <button
            type="button"
            className="button primary"
            disabled={!path.trim()}
            onClick={() => void open(path, create)}
          >
            {create ? t('gate.create') : t('gate.open')}
          </button>
        </div>
        {error && (
          <p className="form-error" role="alert">
            {error}
          </p>
        )}
        {recent.length > 0 && (
          <div className="folder-gate-recent">
            <h3>{t('gate.recent')}</h3>
            <ul>
              {recent.map((w) => (
                <li key={w.path}>
                  <button type="button" onClick={() => void open(w.path, false)}>
                    <span className="folder-gate-name">
                      <Icon name="folder" size={14} /> {w.path.split('/').filter(Boolean).pop() ?? w.path}
                    </span>
                    <span className="muted">{w.path}</span>
                  </button>
                </li>
              ))}
            </ul>
          </div>
        )}
        {onCancel && (
          <button type="button" className="button" onClick={onCancel}>
            {t('common.cancel')}
          </button>
        )}
      </div>
    </div>
  );
}
