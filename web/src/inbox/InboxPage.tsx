import { useCallback, useEffect, useState } from 'react';
import { getConnectors } from '../api/connectors';
import { getInbox, getInboxRouting, getRecentChannels, getUnrouted, resolveInboxItem } from '../api/inbox';
import { getPersonas } from '../api/personas';
import type { InboxItem } from '../cards';
import { useI18n } from '../i18n/useI18n';
import { useInterval } from '../shared/useInterval';
import { ConfigureTab } from './ConfigureTab';
import { routingTarget, type PersonaRef, type RecentChannel, type SlackConnector } from './inboxModel';
import { PendingTab } from './PendingTab';
import { INBOX_TIMING, type InboxTiming } from './timing';
import './inbox.css';
import { Icon } from '../shared/icons/Icon';

interface Props {
  onOpenSession: (id: string, workspace: string, agent: string) => void;
  timing?: InboxTiming;
}

export function InboxPage({ onOpenSession, timing = INBOX_TIMING }: Props) {
  const { t } = useI18n();
  const [tab, setTab] = useState<'pending' | 'configure'>('pending');
  const [items, setItems] = useState<InboxItem[]>([]);
  const [unrouted, setUnrouted] = useState(0);
  const [routing, setRouting] = useState<string | null>(null);
  const [personas, setPersonas] = useState<PersonaRef[]>([]);
  const [slack, setSlack] = useState<SlackConnector | undefined>();
  const [recents, setRecents] = useState<RecentChannel[]>([]);

  const readItems = useCallback(() => {
    getInbox(undefined, 'pending').then(
      (list) => setItems(list as InboxItem[]),
      () => undefined,
    );
  }, []);
  const readRouting = useCallback(() => {
    getInboxRouting().then(
      (bindings) => setRouting(routingTarget(bindings)),
      () => setRouting(null),
    );
  }, []);
  const poll = () => {
    readItems();
    getUnrouted().then(
      (list) => setUnrouted(list.length),
      () => setUnrouted(0),
    );
    readRouting();
  };
  useInterval(poll, timing.pendingMs, true);
  useEffect(() => {
    getPersonas().then(
      (list) => setPersonas(list as PersonaRef[]),
      () => undefined,
    );
    getConnectors().then(
      (list) => setSlack(list.find((c: any) => c?.name === 'slack')),
      () => undefined,
    );
    getRecentChannels().then(
      (list) => setRecents(list as RecentChannel[]),
      () => undefined,
    );
  }, []);

  const resolve = async (id: string, resolution: string) => {
    const answer = await resolveInboxItem(id, resolution).catch(() => null);
    readItems();
    return Boolean(answer);
  };
  const showPending = () => {
    setTab('pending');
    readRouting();
    readItems();
  };

  return (
    <section className="inbox-page" data-testid="view-inbox">
      <header className="page-header">
        <h1>{t('inbox.title')}</h1>
        <p className="muted">{t('inbox.subtitle')}</p>
      </header>
      <div className="inbox-tabs" role="tablist">
        <button type="button" role="tab" aria-selected={tab === 'pending'} data-tab="pending" onClick={showPending}>
          {t('inbox.pending')}
          {items.length > 0 && <span className="badge">{items.length}</span>}
        </button>
        <button
          type="button"
          role="tab"
          aria-selected={tab === 'configure'}
          data-tab="configure"
          onClick={() => setTab('configure')}
        >
          {t('inbox.configure')}
          {unrouted > 0 && (
            <span className="badge warn" data-testid="unrouted-badge">
              <Icon name="warning" size={12} /> {unrouted}
            </span>
          )}
        </button>
      </div>
      {tab === 'pending' ? (
        <PendingTab
          items={items}
          personas={personas}
          routing={routing}
          recents={recents}
          slackConnected={slack?.connected === true}
          onConfigure={() => setTab('configure')}
          onResolve={resolve}
          onOpenSession={onOpenSession}
        />
      ) : (
        <ConfigureTab slack={slack} periodMs={timing.configureMs} />
      )}
    </section>
  );
}
