import { useEffect, useState, type ReactNode } from 'react';
import { revealArtifact } from '../api';
import { workspaceCatalog } from '../i18n/feature/workspaceCatalog';
import { Icon } from '../shared/icons/Icon';
import { ArtifactViewer, type ArtifactEntry } from '../viewer';
import { ArtifactList } from './ArtifactList';
import { entryFromPath, findArtifact } from './findArtifact';
import { ProgressSection, type TodoEntry } from './ProgressSection';
import { RailSection } from './RailSection';
import { useArtifactList } from './useArtifactList';
import { useOpenArtifactEvent } from './useOpenArtifactEvent';
import { useLatest } from '../shared/useLatest';

export type { TodoEntry };

export interface SessionRailProps {
  active: boolean;
  sessionId: string;
  refreshKey: number;
  toolNames: readonly string[];
  todo: TodoEntry[];
  running: boolean;
  showArtifacts: boolean;
  onPreviewChange?: (open: boolean) => void;
  access?: ReactNode;
}

export function SessionRail(props: SessionRailProps) {
  if (!props.active) return null;
  return <ActiveRail key={props.sessionId} {...props} />;
}

function ActiveRail({
  sessionId,
  refreshKey,
  toolNames,
  todo,
  running,
  showArtifacts,
  onPreviewChange,
  access,
}: SessionRailProps) {
  const t = workspaceCatalog.useFeatureI18n();
  const [progressOpen, setProgressOpen] = useState(true);
  const [artifactsOpen, setArtifactsOpen] = useState(true);
  const [openEntry, setOpenEntry] = useState<ArtifactEntry | null>(null);
  const { list, reload } = useArtifactList(sessionId, showArtifacts, refreshKey);

  // The shell hears when a preview opens or closes, and that it closed when the rail goes.
  const previewing = openEntry !== null;
  const latestPreviewChange = useLatest(onPreviewChange);
  useEffect(() => {
    latestPreviewChange.current?.(previewing);
  }, [previewing, latestPreviewChange]);
  useEffect(() => () => latestPreviewChange.current?.(false), [latestPreviewChange]);

  useOpenArtifactEvent(true, async (path) => {
    const found = findArtifact(list, path) ?? findArtifact(await reload(), path);
    setOpenEntry(found ?? entryFromPath(path));
  });

  if (openEntry) {
    return (
      <aside className="session-rail wide" data-testid="session-rail">
        <ArtifactViewer
          key={openEntry.path}
          sessionId={sessionId}
          entry={openEntry}
          onClose={() => setOpenEntry(null)}
          onOpenPath={(path) => setOpenEntry(entryFromPath(path))}
        />
      </aside>
    );
  }
  const title = list.length > 0 ? t('rail.artifacts', { count: list.length }) : t('rail.artifactsTitle');
  const actions = (
    <span className="rail-section-actions">
      {list.length > 0 && (
        <button
          type="button"
          className="icon-button"
          title={t('rail.showFolder')}
          aria-label={t('rail.showFolder')}
          onClick={() => revealArtifact(sessionId, list[0].path, 'reveal').catch(() => undefined)}
        >
          <Icon name="folder" size={14} />
        </button>
      )}
      <button
        type="button"
        className="icon-button"
        title={t('rail.refresh')}
        aria-label={t('rail.refresh')}
        onClick={() => void reload()}
      >
        <Icon name="refresh" size={14} />
      </button>
    </span>
  );
  return (
    <aside className="session-rail" data-testid="session-rail">
      <RailSection title={t('rail.progress')} open={progressOpen} onToggle={() => setProgressOpen(!progressOpen)}>
        <ProgressSection todo={todo} running={running} toolCount={toolNames.length} />
      </RailSection>
      {showArtifacts && (
        <RailSection
          title={title}
          open={artifactsOpen}
          onToggle={() => setArtifactsOpen(!artifactsOpen)}
          actions={actions}
        >
          <ArtifactList list={list} onOpen={setOpenEntry} />
        </RailSection>
      )}
      {access}
    </aside>
  );
}
