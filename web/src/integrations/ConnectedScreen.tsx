import { disconnectConnector } from '../api/connectors';
import { integrationsCatalog } from '../i18n/feature/integrationsCatalog';
import { useLocale } from '../i18n/useI18n';
import { ConnectorScreenHead } from './ConnectorScreenHead';
import { toolDescription, toolName } from './connectorText';
import { switchTool } from './ConnectorToolsList';
import { ListeningPanel, ParkedPanel, SendersPanel } from './SenderPanels';
import type { Connector } from './types';

interface Props {
  connector: Connector;
  onChanged: () => void;
  onDisconnected: () => void;
}

export function ConnectedScreen({ connector, onChanged, onDisconnected }: Props) {
  const t = integrationsCatalog.useFeatureI18n();
  const locale = useLocale();
  const tools = connector.tools ?? [];
  const builtIn = connector.auth === 'none';
  const disconnect = () => {
    disconnectConnector(connector.name)
      .catch(() => undefined)
      .finally(() => {
        onChanged();
        onDisconnected();
      });
  };

  return (
    <div className="connector-screen" data-testid="connected-screen">
      <ConnectorScreenHead
        connector={connector}
        tone="green"
        status={connector.account || (builtIn ? t('common.builtIn') : t('common.connected'))}
        action={
          !builtIn && (
            <button className="secondary-button" onClick={disconnect}>
              {t('common.disconnect')}
            </button>
          )
        }
      />
      <section>
        <h3>{t('tools.exposed')}</h3>
        {tools.length === 0 && <p className="integrations-muted">{t('tools.noneForConnector')}</p>}
        {tools.map((tool) => {
          const kind = locale === 'en' ? tool.kind : tool.kind === 'read' ? t('tools.read') : t('tools.asksFirst');
          const line = [tool.name, kind, tool.kind !== 'read' && t('tools.asksApproval')].filter(Boolean).join(' · ');
          return (
            <label key={tool.name} className="tool-switch-row" data-tool={tool.name}>
              <input
                type="checkbox"
                checked={Boolean(tool.enabled)}
                onChange={(e) => switchTool(connector, tool, e.target.checked, onChanged)}
              />
              <span className="tool-text">
                <strong>{toolName(tool, locale)}</strong>
                <small className="integrations-muted">{line}</small>
                <small>{toolDescription(tool, connector, locale, t)}</small>
              </span>
            </label>
          );
        })}
      </section>
      {connector.two_way && (
        <>
          <SendersPanel connector={connector} onChanged={onChanged} />
          <ParkedPanel connector={connector} onChanged={onChanged} />
          {connector.channels && <ListeningPanel connector={connector} onChanged={onChanged} />}
        </>
      )}
    </div>
  );
}
