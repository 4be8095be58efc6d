import { useEffect, useRef, useState } from 'react';
import { CLOUD_CHANGED } from '../api/changeEvents';
import { getCloudStatus, type CloudStatus } from '../api/cloud';
import { subscribeChannel, unsubscribeChannel } from '../api/inbox';
import { setSessionConnection } from '../api/sessions';
import { workspaceCatalog } from '../i18n/feature/workspaceCatalog';
import { integrationsCatalog } from '../i18n/feature/integrationsCatalog';
import { useLocale } from '../i18n/useI18n';
import { ChannelPicker } from '../integrations/ChannelPicker';
import { channelConnector, connectorSummary } from '../integrations/connectorText';
import { ManualConnectForm } from '../integrations/ManualConnectForm';
import { ConnectorIcon } from '../shared/connectors/ConnectorBadge';
import { AddFolderForm } from '../shared/roots/AddFolderForm';
import { useSessionRoots } from '../shared/roots/useSessionRoots';
import {
  accessSummary,
  addableSources,
  channelAddress,
  connectorTitleOf,
  folderSummary,
  type CatalogEntry,
} from './accessText';
import { ACCESS_TIMING, type AccessTiming } from './timing';
import { FolderRow } from './FolderRow';
import { useAccessData } from './useAccessData';
import './access.css';
import { Icon } from '../shared/icons/Icon';
import { useLatest } from '../shared/useLatest';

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
  const td = integrationsCatalog.useFeatureI18n();
  const locale = useLocale();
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

  let body;
  if (view.kind === 'connect') {
    body = (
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
    );
  } else if (view.kind === 'channels') {
    body = (
      <ChannelsView
        sessionId={sessionId}
        name={view.name}
        title={title(view.name)}
        subscriptions={subsOf(view.name)}
        recent={data.recent}
        onBack={() => setView({ kind: 'main' })}
        onChanged={data.reloadSubscriptions}
      />
    );
  } else {
    const taken = new Set(data.connected.map((c) => c.connector));
    const candidates = addableSources([...data.catalog.values()], taken, query);
    body = (
      <div className="access-main">
        <h4>{t('access.sources')}</h4>
        {data.connected.length === 0 && <p className="access-muted">{t('access.noConnectors')}</p>}
        {data.connected.map((c) => (
          <div key={c.connector} className="access-source" data-connector={c.connector}>
            <ConnectorIcon connector={{ ...entry(c.connector), title: title(c.connector) }} size={24} />
            <span className="access-source-title">
              {title(c.connector)}
              {c.detail && <span className="access-muted"> · {c.detail}</span>}
            </span>
            {data.catalog.get(c.connector)?.channels && (
              <button
                type="button"
                className="link-button"
                onClick={() => setView({ kind: 'channels', name: c.connector })}
              >
                {t('access.channels', { count: subsOf(c.connector).length })}
              </button>
            )}
            <input
              type="checkbox"
              role="switch"
              className="access-switch"
              title={t('access.enabledTitle')}
              aria-label={t('access.enabledTitle')}
              checked={Boolean(c.enabled)}
              onChange={(e) =>
                setSessionConnection(sessionId, c.connector, e.target.checked)
                  .catch(() => undefined)
                  .finally(data.reloadConnections)
              }
            />
          </div>
        ))}
        {data.connected.length > 0 && <p className="access-muted">{t('access.muteHint')}</p>}
        {searching ? (
          <div className="access-search">
            <input
              autoFocus
              value={query}
              placeholder={t('access.search')}
              onChange={(e) => setQuery(e.target.value)}
              onKeyDown={(e) => {
                if (e.key === 'Escape') {
                  setSearching(false);
                  setQuery('');
                }
              }}
            />
            {candidates.length === 0 && <p className="access-muted">{t('access.noMatch')}</p>}
            {candidates.map((c) => (
              <button
                key={c.name}
                type="button"
                className="access-candidate"
                data-connector={c.name}
                onClick={() => {
                  setSearching(false);
                  setQuery('');
                  setView({ kind: 'connect', name: c.name, adding: true });
                }}
              >
                <ConnectorIcon connector={{ ...c, title: title(c.name) }} size={22} />
                <span>
                  <strong>{title(c.name)}</strong>
                  <small className="access-muted">
                    {' '}
                    {connectorSummary({ ...c, title: title(c.name) }, locale, td)}
                  </small>
                </span>
              </button>
            ))}
          </div>
        ) : (
          <button type="button" className="link-button" onClick={() => setSearching(true)}>
            {t('access.addSource')}
          </button>
        )}
        <button type="button" className="link-button" onClick={onOpenIntegrations}>
          {t('access.manage')}
        </button>
        {data.recommended.length > 0 && (
          <>
            <h4>{t('access.recommended')}</h4>
            {data.recommended.map((r) => (
              <div key={r.connector} className="access-recommended" data-connector={r.connector} title={r.reason}>
                <ConnectorIcon connector={{ ...entry(r.connector), title: title(r.connector) }} size={22} />
                <span>{title(r.connector)}</span>
                {r.tier === 'core' && <span className="access-tag">{t('access.core')}</span>}
                <small className="access-muted">{r.reason}</small>
                <button
                  type="button"
                  className={r.tier === 'core' ? 'small-button accent' : 'small-button'}
                  onClick={() =>
                    data.catalog.has(r.connector)
                      ? setView({ kind: 'connect', name: r.connector, adding: false })
                      : onOpenIntegrations()
                  }
                >
                  {t('access.connect')}
                </button>
              </div>
            ))}
          </>
        )}
        <h4>{t('access.folders')}</h4>
        {roots.roots.map((root) => (
          <FolderRow
            key={root.path}
            root={root}
            branch={branch}
            scratchPrimary={scratchPrimary}
            busy={roots.busy}
            onToggle={() => void roots.toggleAccess(root)}
            onRemove={() => void roots.removeRoot(root.path)}
          />
        ))}
        {addingFolder ? (
          <AddFolderForm
            onAdd={(path, writable) => roots.addRoot(path, writable)}
            busy={roots.busy}
            compact
            startOpen
            onDismiss={() => setAddingFolder(false)}
          />
        ) : (
          <button type="button" className="link-button" onClick={() => setAddingFolder(true)}>
            {t('access.giveFolder')}
          </button>
        )}
        {roots.error && <p className="access-error">{roots.error}</p>}
      </div>
    );
  }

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

interface ConnectProps {
  name: string;
  entry: CatalogEntry;
  title: string;
  catalogConnected: boolean;
  timing: AccessTiming;
  reloadCatalog: () => void;
  onBack: () => void;
  onDone: () => void;
}

function ConnectView({ entry, title, catalogConnected, timing, reloadCatalog, onBack, onDone }: ConnectProps) {
  const t = workspaceCatalog.useFeatureI18n();
  const td = integrationsCatalog.useFeatureI18n();
  const locale = useLocale();
  const [cloud, setCloud] = useState<CloudStatus | null>(null);
  const done = useRef(false);
  const finish = () => {
    if (done.current) return;
    done.current = true;
    onDone();
  };

  useEffect(() => {
    const readCloud = () => getCloudStatus().then(setCloud, () => setCloud(null));
    readCloud();
    const cloudTimer = setInterval(readCloud, timing.cloudPollMs);
    const catalogTimer = setInterval(reloadCatalog, timing.catalogPollMs);
    window.addEventListener(CLOUD_CHANGED, readCloud);
    return () => {
      clearInterval(cloudTimer);
      clearInterval(catalogTimer);
      window.removeEventListener(CLOUD_CHANGED, readCloud);
    };
  }, [reloadCatalog, timing.cloudPollMs, timing.catalogPollMs]);
  const latestFinish = useLatest(finish);
  useEffect(() => {
    if (catalogConnected) latestFinish.current();
  }, [catalogConnected, latestFinish]);

  const connector = { ...entry, title };
  return (
    <div className="access-connect" data-testid="access-connect">
      <button type="button" className="link-button" aria-label={t('access.backSources')} onClick={onBack}>
        ‹ {t('access.connectTitle', { name: title })}
      </button>
      <p className="access-muted">{connectorSummary(connector, locale, td)}</p>
      <ManualConnectForm connector={connector} cloud={cloud} onSuccess={finish} />
      <p className="access-muted">{t('access.connectScope', { name: title })}</p>
    </div>
  );
}

interface ChannelsProps {
  sessionId: string;
  name: string;
  title: string;
  subscriptions: Array<{ channel: string; channel_name?: string; collision?: boolean }>;
  recent: any[];
  onBack: () => void;
  onChanged: () => void;
}

function ChannelsView({ sessionId, name, title, subscriptions, recent, onBack, onChanged }: ChannelsProps) {
  const t = workspaceCatalog.useFeatureI18n();
  const [draft, setDraft] = useState('');
  const [error, setError] = useState('');
  const add = async () => {
    if (!draft.trim()) return;
    try {
      const answer = await subscribeChannel(sessionId, channelAddress(draft, name));
      if (answer?.ok) {
        setDraft('');
        onChanged();
      } else setError(answer?.error || t('access.channelError'));
    } catch {
      setError(t('access.channelError'));
    }
  };
  return (
    <div className="access-channels" data-testid="access-channels">
      <button type="button" className="link-button" aria-label={t('access.backSources')} onClick={onBack}>
        ‹ {t('access.channelTitle', { name: title })}
      </button>
      <h4>{t('access.subscribed', { count: subscriptions.length })}</h4>
      {subscriptions.length === 0 && <p className="access-muted">{t('access.noChannel', { name: title })}</p>}
      {subscriptions.map((s) => (
        <div key={s.channel} className="access-channel" data-channel={s.channel}>
          <Icon name="plug" size={13} />
          <span>#{s.channel_name || s.channel}</span>
          {s.collision && (
            <span title={t('access.collision')} className="tone-amber">
              <Icon name="warning" size={13} />
            </span>
          )}
          <button
            type="button"
            title={t('access.stopListening')}
            aria-label={t('access.stopListening')}
            onClick={() =>
              unsubscribeChannel(sessionId, s.channel)
                .catch(() => undefined)
                .finally(onChanged)
            }
          >
            ×
          </button>
        </div>
      ))}
      <h4>{t('access.addChannel')}</h4>
      <div className="access-add-channel">
        <ChannelPicker
          value={draft}
          recent={recent}
          onChange={(value) => {
            setDraft(value);
            setError('');
          }}
          onSubmit={() => void add()}
        />
        <button type="button" className="small-button" disabled={!draft.trim()} onClick={() => void add()}>
          {t('access.add')}
        </button>
      </div>
      {error && <p className="access-error">{error}</p>}
      <p className="access-muted">{t('access.channelScope')}</p>
    </div>
  );
}
