import { useEffect, useRef, useState } from 'react';
import { setSessionConnection } from '../api/sessions';
import { workspaceCatalog } from '../i18n/feature/workspaceCatalog';
import { channelConnector } from '../integrations/connectorText';
import { useSessionRoots } from '../shared/roots/useSessionRoots';
import { accessSummary, addableSources, connectorTitleOf, folderSummary, type CatalogEntry } from './accessText';
import { AddSource } from './AddSource';
import { ChannelsView } from './ChannelsView';
import { ConnectView } from './ConnectView';
import { FolderAccess } from './FolderAccess';
import { RecommendedSources } from './RecommendedSources';
import { SourceList } from './SourceList';
import { ACCESS_TIMING, type AccessTiming } from './timing';
import { useAccessData } from './useAccessData';
import './access.css';

export interface AccessSectionProps {
  sessionId: string;
  personaId: string;
  projectScoped: boolean;
  workspace?: string;
  branch?: string | null;
  scratchPrimary?: boolean;
  openKey: number;
  onOpenIntegrations: () => void;
  timing?: AccessTiming;
}

type SubView =
  { kind: 'main' } | { kind: 'connect'; name: string; adding: boolean } | { kind: 'channels'; name: string };

export function AccessSection(props: AccessSectionProps) {
  const {
    sessionId,
    personaId,
    projectScoped,
    workspace,
    branch,
    scratchPrimary,
    openKey,
    onOpenIntegrations,
    timing = ACCESS_TIMING,
  } = props;
  const t = workspaceCatalog.useFeatureI18n();
  const [open, setOpen] = useState(false);
  const [view, setView] = useState<SubView>({ kind: 'main' });
  const [searching, setSearching] = useState(false);
  const [query, setQuery] = useState('');
  const [addingFolder, setAddingFolder] = useState(false);
  const ref = useRef<HTMLElement>(null);
  const data = useAccessData(sessionId, personaId, open);
  const roots = useSessionRoots(sessionId, open);

  useEffect(() => {
    if (openKey === 0) return;
    setOpen(true);
    const timer = setTimeout(() => ref.current?.scrollIntoView({ block: 'nearest' }), timing.scrollDelayMs);
    return () => clearTimeout(timer);
  }, [openKey, timing.scrollDelayMs]);

  const entry = (name: string): CatalogEntry => data.catalog.get(name) ?? { name };
  const title = (name: string) => connectorTitleOf(name, data.catalog.get(name)?.title);
  const enabled = data.connected.filter((c) => c.enabled);
  const summary = accessSummary(
    enabled.map((c) => title(c.connector)),
    folderSummary(projectScoped, workspace, roots.roots, t),
    t,
  );
  const subsOf = (name: string) => data.subscriptions.filter((s) => channelConnector(s.channel) === name);

  const toggle = () => {
    setOpen((o) => !o);
    setView({ kind: 'main' });
    setSearching(false);
    setQuery('');
  };

  const connectDone = (view: SubView) => {
    if (view.kind !== 'connect') return;
    const finish = () => {
      data.reloadConnections();
      setView({ kind: 'main' });
    };
    if (view.adding)
      setSessionConnection(sessionId, view.name, true)
        .catch(() => undefined)
        .finally(finish);
    else finish();
  };

  const taken = new Set(data.connected.map((c) => c.connector));
  const main = (
    <div className="access-main">
      <h4>{t('access.sources')}</h4>
      <SourceList
        sessionId={sessionId}
        connected={data.connected}
        entry={entry}
        title={title}
        channelCount={(name) => subsOf(name).length}
        onChannels={(name) => setView({ kind: 'channels', name })}
        onChanged={data.reloadConnections}
      />
      <AddSource
        search={{ searching, query, setSearching, setQuery }}
        candidates={addableSources([...data.catalog.values()], taken, query)}
        title={title}
        onPick={(name) => setView({ kind: 'connect', name, adding: true })}
      />
      <button type="button" className="link-button" onClick={onOpenIntegrations}>
        {t('access.manage')}
      </button>
      <RecommendedSources
        recommended={data.recommended}
        entry={entry}
        title={title}
        onConnect={(name) =>
          data.catalog.has(name) ? setView({ kind: 'connect', name, adding: false }) : onOpenIntegrations()
        }
      />
      <FolderAccess
        roots={roots}
        branch={branch}
        scratchPrimary={scratchPrimary}
        adding={addingFolder}
        setAdding={setAddingFolder}
      />
    </div>
  );
  const body =
    view.kind === 'connect' ? (
      <ConnectView
        name={view.name}
        entry={entry(view.name)}
        title={title(view.name)}
        catalogConnected={Boolean(data.catalog.get(view.name)?.connected)}
        timing={timing}
        reloadCatalog={data.reloadCatalog}
        onBack={() => setView({ kind: 'main' })}
        onDone={() => connectDone(view)}
      />
    ) : view.kind === 'channels' ? (
      <ChannelsView
        sessionId={sessionId}
        name={view.name}
        title={title(view.name)}
        subscriptions={subsOf(view.name)}
        recent={data.recent}
        onBack={() => setView({ kind: 'main' })}
        onChanged={data.reloadSubscriptions}
      />
    ) : (
      main
    );

  return (
    <section className="access-section" ref={ref} aria-label={t('access.region')} data-testid="access-section">
      <button type="button" className="access-head" aria-expanded={open} onClick={toggle}>
        <span>{t('access.title')}</span>
        <span className={open ? 'chevron open' : 'chevron'}>›</span>
        <span className="access-summary">{summary}</span>
      </button>
      {open && body}
    </section>
  );
}
