import { useState } from 'react';
import { getConnectors } from '../api/connectors';
import { useI18n } from '../i18n/useI18n';
import { useInterval } from '../shared/useInterval';
import { ConnectorsPane } from './ConnectorsPane';
import { McpServersPanel as McpServersTab } from './connectorScreens';
import { INTEGRATIONS_TIMING, type IntegrationsTiming } from './timing';
import './integrations.css';

type Tab = 'connectors' | 'mcp';

export function IntegrationsPage({ timing = INTEGRATIONS_TIMING }: { timing?: IntegrationsTiming }) {
  const { t } = useI18n();
  const [tab, setTab] = useState<Tab>('connectors');
  const [count, setCount] = useState<number | null>(null);
  useInterval(
    () =>
      getConnectors().then(
        (list) => setCount(list.length),
        () => setCount(null),
      ),
    timing.pollMs,
    true,
  );

  return (
    <section className="integrations-page" data-testid="view-integrations">
      <nav className="integrations-tabs" role="tablist">
        <button
          role="tab"
          aria-selected={tab === 'connectors'}
          className="integrations-tab"
          onClick={() => setTab('connectors')}
        >
          <span>{t('connectors.title')}</span>
          {count !== null && <span className="integrations-tab-count">{count}</span>}
        </button>
        <button role="tab" aria-selected={tab === 'mcp'} className="integrations-tab" onClick={() => setTab('mcp')}>
          {t('connectors.mcpServers')}
        </button>
      </nav>
      <div className="integrations-body">
        {tab === 'connectors' ? (
          <>
            <header className="integrations-header">
              <h1>{t('connectors.title')}</h1>
              <p>{t('connectors.subtitle')}</p>
            </header>
            <ConnectorsPane timing={timing} />
          </>
        ) : (
          <>
            <header className="integrations-header">
              <h1>{t('connectors.mcpServers')}</h1>
              <p>{t('connectors.mcpHelp')}</p>
            </header>
            <McpServersTab timing={timing} />
          </>
        )}
      </div>
    </section>
  );
}
