import { useState } from 'react';
import { integrationsCatalog } from '../i18n/feature/integrationsCatalog';
import { useI18n } from '../i18n/useI18n';
import { ConnectorBadge } from '../shared/connectors/ConnectorBadge';
import { AddConnectionModal } from './AddConnectionModal';
import { connectorSummary, connectorTitle, healthOf, listSubLine, matchesQuery } from './connectorText';
import type { IntegrationsTiming } from './timing';
import type { Connector } from './types';
import type { ConnectorsPane } from './useConnectorsPane';
import { Icon } from '../shared/icons/Icon';

const FIRST_AVAILABLE = 8;

export function ConnectorList({
  pane,
  timing,
  onOpen,
}: {
  pane: ConnectorsPane;
  timing: IntegrationsTiming;
  onOpen: (name: string) => void;
}) {
  const { t: tm, locale } = useI18n();
  const t = integrationsCatalog.useFeatureI18n();
  const [query, setQuery] = useState('');
  const [showAll, setShowAll] = useState(false);
  const [connecting, setConnecting] = useState<Connector | null>(null);

  const matching = pane.connectors.filter((c) => matchesQuery(c, query));
  const connected = matching.filter((c) => c.connected);
  const available = matching.filter((c) => c.available && !c.connected);
  const cut = !query.trim() && !showAll && available.length > FIRST_AVAILABLE;
  const shown = cut ? available.slice(0, FIRST_AVAILABLE) : available;

  return (
    <div className="connector-list">
      <input
        className="connector-search"
        type="search"
        placeholder={tm('connectors.search')}
        value={query}
        onChange={(e) => setQuery(e.target.value)}
      />
      <h2 className="connector-list-head">
        {tm('connectors.connected')} <span className="integrations-muted">{connected.length}</span>
      </h2>
      {connected.map((c) => {
        const health = healthOf(c, pane.slack);
        return (
          <button key={c.name} className="connector-row" data-connector={c.name} onClick={() => onOpen(c.name)}>
            <ConnectorBadge connector={c} size={34} />
            <span className="connector-row-text">
              <span className="connector-row-title">{connectorTitle(c)}</span>
              <span className="connector-row-sub">{listSubLine(c, t)}</span>
            </span>
            <span className={`health-pill tone-${health.tone}`}>
              {health.warn && <Icon name="warning" size={12} />}
              {t(health.key)}
            </span>
            <span aria-hidden="true">›</span>
          </button>
        );
      })}
      <h2 className="connector-list-head">{tm('connectors.available')}</h2>
      {shown.map((c) => (
        <div
          key={c.name}
          className="connector-row"
          data-connector={c.name}
          role="button"
          tabIndex={0}
          onClick={() => onOpen(c.name)}
        >
          <ConnectorBadge connector={c} size={34} />
          <span className="connector-row-text">
            <span className="connector-row-title">{connectorTitle(c)}</span>
            <span className="connector-row-sub">{connectorSummary(c, locale, t)}</span>
          </span>
          <button
            className="connect-pill"
            onClick={(e) => {
              e.stopPropagation();
              setConnecting(c);
            }}
          >
            {t('common.connect')}
          </button>
        </div>
      ))}
      {cut && (
        <p className="connector-more">
          {t('list.more', { count: available.length - FIRST_AVAILABLE })} ·{' '}
          <button className="link-button" onClick={() => setShowAll(true)}>
            {tm('connectors.showAll')}
          </button>
        </p>
      )}
      {shown.length === 0 && <p className="integrations-muted">{t('common.noMatches')}</p>}
      {connecting && (
        <AddConnectionModal
          connector={connecting}
          cloud={pane.cloud}
          timing={timing}
          onClose={() => setConnecting(null)}
          onChanged={pane.reload}
        />
      )}
    </div>
  );
}
