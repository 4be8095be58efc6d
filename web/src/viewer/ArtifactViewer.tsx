import { useState } from 'react';
import { revealArtifact } from '../api';
import { workspaceCatalog } from '../i18n/feature/workspaceCatalog';
import { Icon } from '../shared/icons/Icon';
import type { ArtifactEntry } from './artifactTypes';
import { ViewerBody } from './body/ViewerBody';
import { useArtifactContent } from './useArtifactContent';

export interface ArtifactViewerProps {
  sessionId: string;
  entry: ArtifactEntry;
  onClose: () => void;
  onOpenPath: (path: string) => void;
}

const OPENABLE = ['sheet', 'pdf', 'office'];
const ignore = () => undefined;

export function ArtifactViewer({ sessionId, entry, onClose, onOpenPath }: ArtifactViewerProps) {
  const t = workspaceCatalog.useFeatureI18n();
  const [reloadKey, setReloadKey] = useState(0);
  const content = useArtifactContent(sessionId, entry.path, reloadKey);
  const reveal = (mode: 'reveal' | 'open') => revealArtifact(sessionId, entry.path, mode).catch(ignore);
  const copyPath = () => navigator.clipboard?.writeText(entry.abs_path || entry.path).catch(ignore);
  return (
    <section className="artifact-viewer" data-testid="artifact-viewer" data-kind={content?.kind}>
      <header className="artifact-viewer-head">
        <button
          type="button"
          className="icon-button"
          aria-label={t('artifact.back')}
          title={t('artifact.backShort')}
          onClick={onClose}
        >
          ‹
        </button>
        <div className="artifact-viewer-title">
          <div>
            <span className="muted">{t('rail.artifactsTitle')}</span> / <strong>{entry.name}</strong>
          </div>
          <div className="muted artifact-viewer-path">{entry.path}</div>
        </div>
        <div className="artifact-viewer-actions">
          {content?.kind === 'html' && !content.error && (
            <button
              type="button"
              className="button"
              aria-label={t('artifact.reloadPreview')}
              onClick={() => setReloadKey((k) => k + 1)}
            >
              {t('artifact.reload')}
            </button>
          )}
          {content && OPENABLE.includes(content.kind) && (
            <button type="button" className="button" onClick={() => reveal('open')}>
              {t('artifact.openDefault')}
            </button>
          )}
          <button
            type="button"
            className="icon-button"
            aria-label={t('artifact.copyPath')}
            title={t('artifact.copyFullPath')}
            onClick={copyPath}
          >
            <Icon name="copy" size={14} />
          </button>
          <button type="button" className="button" onClick={() => reveal('reveal')}>
            {t('artifact.showInFolder')}
          </button>
        </div>
      </header>
      <div className="artifact-viewer-body">
        {content === null ? (
          <p className="muted">{t('artifact.loading')}</p>
        ) : (
          <ViewerBody
            entry={entry}
            content={content}
            reloadKey={reloadKey}
            onOpenPath={onOpenPath}
            onOpenDefault={() => reveal('open')}
          />
        )}
      </div>
    </section>
  );
}
