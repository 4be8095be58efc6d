import { useState } from 'react';
import { InboxCard, type InboxItem } from '../cards';
import { noticesCatalog } from '../i18n/feature/noticesCatalog';
import { useI18n } from '../i18n/useI18n';
import { SessionChip } from './SessionChip';
import {
  agentFilters,
  channelDisplay,
  filterItems,
  type KindFilter,
  type PersonaRef,
  type RecentChannel,
} from './inboxModel';

interface Props {
  items: InboxItem[];
  personas: PersonaRef[];
  routing: string | null;
  recents: RecentChannel[];
  slackConnected: boolean;
  onConfigure: () => void;
  onResolve: (id: string, resolution: string) => Promise<boolean>;
  onOpenSession: (id: string, workspace: string, agent: string) => void;
}

const KINDS: Array<[KindFilter, 'inbox.all' | 'inbox.approvals' | 'inbox.questions']> = [
  ['all', 'inbox.all'],
  ['approval', 'inbox.approvals'],
  ['question', 'inbox.questions'],
];

export function PendingTab({
  items,
  personas,
  routing,
  recents,
  slackConnected,
  onConfigure,
  onResolve,
  onOpenSession,
}: Props) {
  const { t } = useI18n();
  const ta = noticesCatalog.useFeatureI18n();
  const [kind, setKind] = useState<KindFilter>('all');
  const [agent, setAgent] = useState<string | null>(null);
  const agents = agentFilters(items, personas, ta('persona.fennimor'));
  // A filter for an agent whose items are gone no longer applies.
  const chosen = agents.length > 1 && agents.some((a) => a.id === agent) ? agent : null;
  const shown = filterItems(items, kind, chosen);
  return (
    <div className="inbox-pending" data-testid="inbox-pending">
      <p className="inbox-routing muted" data-testid="inbox-routing">
        {routing ? (
          <>
            {t('inbox.alsoDelivered')} <strong title={routing}>{channelDisplay(routing, recents)}</strong>{' '}
            {t('inbox.repliesResolve')}
          </>
        ) : (
          <>
            {t('inbox.deliveredHere')}
            {!slackConnected && <> {t('inbox.connectSlack')}</>}
          </>
        )}{' '}
        <button type="button" className="link-button" onClick={onConfigure}>
          {t('inbox.configure')} ›
        </button>
      </p>
      <div className="inbox-filters" role="group">
        {KINDS.map(([value, key]) => (
          <button
            key={value}
            type="button"
            className={kind === value ? 'selected' : ''}
            aria-pressed={kind === value}
            onClick={() => setKind(value)}
          >
            {t(key)}
          </button>
        ))}
        {agents.length > 1 && (
          <>
            <span className="inbox-filter-sep" aria-hidden="true" />
            <button
              type="button"
              className={chosen === null ? 'selected' : ''}
              aria-pressed={chosen === null}
              onClick={() => setAgent(null)}
            >
              {t('inbox.allFennimors')}
            </button>
            {agents.map((a) => (
              <button
                key={a.id}
                type="button"
                data-agent={a.id}
                className={chosen === a.id ? 'selected' : ''}
                aria-pressed={chosen === a.id}
                onClick={() => setAgent(a.id)}
              >
                {a.label}
              </button>
            ))}
          </>
        )}
      </div>
      {items.length === 0 ? (
        <p className="muted inbox-empty">{t('inbox.nothingPending')}</p>
      ) : shown.length === 0 ? (
        <p className="muted inbox-empty">{t('inbox.nothingForFilter')}</p>
      ) : (
        <div className="inbox-list">
          {shown.map((item) => (
            <InboxCard
              key={item.id}
              item={item}
              onResolve={onResolve}
              chip={<SessionChip item={item} personas={personas} onOpenSession={onOpenSession} />}
            />
          ))}
        </div>
      )}
    </div>
  );
}
