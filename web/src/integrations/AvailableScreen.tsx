import { useState } from 'react';
import { integrationsCatalog } from '../i18n/feature/integrationsCatalog';
import { useLocale } from '../i18n/useI18n';
import { AddConnectionModal } from './AddConnectionModal';
import { ConnectorScreenHead } from './ConnectorScreenHead';
import { connectorAbout, connectorAccess, connectorSummary, toolDescription, toolName } from './connectorText';
import type { IntegrationsTiming } from './timing';
import type { Connector } from './types';
import type { ConnectorsPane } from './useConnectorsPane';

export function AvailableScreen({
  connector,
  pane,
  timing,
}: {
  connector: Connector;
  pane: ConnectorsPane;
  timing: IntegrationsTiming;
}) {
  const t = integrationsCatalog.useFeatureI18n();
  const locale = useLocale();
  const [connecting, setConnecting] = useState(false);
  const [toolsOpen, setToolsOpen] = useState(false);
  const access = connectorAccess(connector, locale, t);
  const tools = connector.tools ?? [];

  return (
    <div className="connector-screen" data-testid="available-screen">
      <ConnectorScreenHead
        connector={connector}
        status={connectorSummary(connector, locale, t)}
        action={
          <button className="primary-button" onClick={() => setConnecting(true)}>
            {t('common.connect')}
          </button>
        }
      />
      <p>{connectorAbout(connector, locale, t)}</p>
      {access.length > 0 && (
        <section>
          <h3>{t('available.access')}</h3>
          <ul className="access-lines">
            {access.map((line, i) => (
              <li key={i}>{line}</li>
            ))}
          </ul>
          <p className="integrations-muted">{t('available.credentialsLocal')}</p>
        </section>
      )}
      {tools.length > 0 && (
        <section>
          <h3>{t('common.tools')}</h3>
          <div className="tools-toggle-row">
            <span>
              {t(tools.length === 1 ? 'available.toolCountOne' : 'available.toolCountOther', { count: tools.length })}
            </span>
            <button className="link-button" onClick={() => setToolsOpen((o) => !o)}>
              {toolsOpen ? t('common.hide') : t('common.view')}
            </button>
          </div>
          {toolsOpen &&
            tools.map((tool) => (
              <div key={tool.name} className="tool-row">
                <strong>{toolName(tool, locale)}</strong>
                {tool.kind !== 'read' && <span className="badge tone-amber">{t('tools.asksFirst')}</span>}
                <p className="integrations-muted">{toolDescription(tool, connector, locale, t)}</p>
              </div>
            ))}
        </section>
      )}
      {connecting && (
        <AddConnectionModal
          connector={connector}
          cloud={pane.cloud}
          timing={timing}
          onClose={() => setConnecting(false)}
          onChanged={pane.reload}
        />
      )}
    </div>
  );
}
