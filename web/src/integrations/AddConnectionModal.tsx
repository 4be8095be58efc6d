import { useEffect, useState } from 'react';
import type { CloudStatus } from '../api/cloud';
import { integrationsCatalog } from '../i18n/feature/integrationsCatalog';
import { ConnectorBadge } from '../shared/connectors/ConnectorBadge';
import { connectorTitle } from './connectorText';
import { ManualConnectForm } from './ManualConnectForm';
import { McpSignInPane } from './McpSignInPane';
import { SlackTokenForm } from './SlackTokenForm';
import { INTEGRATIONS_TIMING, type IntegrationsTiming } from './timing';
import type { Connector } from './types';

const TWO_PATH = new Set(['slack', 'hubspot', 'github', 'notion', 'attio']);

interface Props {
  connector: Connector;
  cloud: CloudStatus | null;
  title?: string;
  onClose: () => void;
  onChanged: () => void;
  timing?: IntegrationsTiming;
}

export function AddConnectionModal({
  connector,
  cloud,
  title,
  onClose,
  onChanged,
  timing = INTEGRATIONS_TIMING,
}: Props) {
  const t = integrationsCatalog.useFeatureI18n();
  const mcp = Boolean(connector.mcp);
  const twoPath = TWO_PATH.has(connector.name) || (mcp && (connector.fields?.length ?? 0) > 0);
  const [tab, setTab] = useState<'oneClick' | 'manual'>('oneClick');

  useEffect(() => {
    const onKey = (e: KeyboardEvent) => e.key === 'Escape' && onClose();
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [onClose]);

  const success = () => {
    onChanged();
    onClose();
  };
  const manual =
    connector.name === 'slack' ? (
      <SlackTokenForm onSuccess={success} />
    ) : (
      <ManualConnectForm connector={connector} cloud={cloud} onSuccess={success} manualOnly timing={timing} />
    );
  const signIn = <McpSignInPane connector={connector} timing={timing} onSuccess={success} />;

  let body;
  if (twoPath && mcp) {
    body = (
      <>
        <div className="modal-tabs" role="tablist">
          <button role="tab" aria-selected={tab === 'oneClick'} onClick={() => setTab('oneClick')}>
            {t('connect.oneClickTab')}
          </button>
          <button role="tab" aria-selected={tab === 'manual'} onClick={() => setTab('manual')}>
            {t('connect.manualTab')}
          </button>
        </div>
        {tab === 'oneClick' ? signIn : manual}
      </>
    );
  } else if (twoPath || !mcp) body = manual;
  else body = signIn;

  return (
    <div
      className="integrations-modal-backdrop"
      data-testid="add-connection-backdrop"
      onMouseDown={(e) => e.target === e.currentTarget && onClose()}
    >
      <div className="integrations-modal" role="dialog" aria-modal="true" data-testid="add-connection">
        <header className="modal-head">
          <ConnectorBadge connector={connector} size={34} />
          <h2>{title ?? t('connect.title', { connector: connectorTitle(connector) })}</h2>
          <button className="modal-close" aria-label={t('common.close')} onClick={onClose}>
            ×
          </button>
        </header>
        {body}
      </div>
    </div>
  );
}
