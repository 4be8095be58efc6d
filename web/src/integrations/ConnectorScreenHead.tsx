import type { ReactNode } from 'react';
import { ConnectorBadge } from '../shared/connectors/ConnectorBadge';
import { connectorTitle } from './connectorText';
import type { Connector } from './types';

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
