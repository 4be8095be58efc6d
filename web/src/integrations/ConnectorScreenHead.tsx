import type { ReactNode } from 'react';
import { integrationsCatalog } from '../i18n/feature/integrationsCatalog';
import { ConnectorBadge } from '../shared/connectors/ConnectorBadge';
import { connectorTitle } from './connectorText';
import { relayHealth } from './relayHealth';
import type { Connector } from './types';
import { Icon } from '../shared/icons/Icon';

interface Props {
  connector: Connector;
  title?: string;
  /** Colour of the status dot; no dot when left out. */
  tone?: string;
  status: ReactNode;
  action?: ReactNode;
}

export function ConnectorScreenHead({ connector, title, tone, status, action }: Props) {
  return (
    <header className="connector-screen-head">
      <ConnectorBadge connector={connector} size={44} />
      <div>
        <h2>{title ?? connectorTitle(connector)}</h2>
        <p>
          {tone && (
            <>
              <span className={`dot tone-${tone}`} />{' '}
            </>
          )}
          {status}
        </p>
      </div>
      {action}
    </header>
  );
}

interface RelayProps {
  connector: Connector;
  title: string;
  status: Parameters<typeof relayHealth>[0];
  /** Shown when the connector runs on the user's own credentials. */
  manualStatus: string;
  addLabel: string;
  onAdd: () => void;
}

/** Relayed connectors show their health and can add another install; the others stay green. */
export function RelayScreenHead({ connector, title, status, manualStatus, addLabel, onAdd }: RelayProps) {
  const t = integrationsCatalog.useFeatureI18n();
  const relay = connector.mode === 'relay';
  const health = relayHealth(status);
  return (
    <ConnectorScreenHead
      connector={connector}
      title={title}
      tone={relay ? health.tone : 'green'}
      status={relay ? t(health.key) : manualStatus}
      action={
        relay && (
          <button className="secondary-button" onClick={onAdd}>
            <Icon name="plus" size={13} /> {addLabel}
          </button>
        )
      }
    />
  );
}
