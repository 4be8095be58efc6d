import { useEffect, useState } from 'react';
import { connectMcpBacked, getConnectors } from '../api/connectors';
import { integrationsCatalog } from '../i18n/feature/integrationsCatalog';
import { connectorTitle } from './connectorText';
import type { IntegrationsTiming } from './timing';
import type { Connector } from './types';

/** Starts the connector's own browser sign-in and waits, by polling, until it reports connected. */
export function McpStartButton({
  connector,
  label,
  timing,
  onSuccess,
}: {
  connector: Connector;
  label: string;
  timing: IntegrationsTiming;
  onSuccess: () => void;
}) {
  const t = integrationsCatalog.useFeatureI18n();
  const [waiting, setWaiting] = useState(false);
  const [error, setError] = useState('');

  useEffect(() => {
    if (!waiting) return;
    let done = false;
    const timer = setInterval(() => {
      getConnectors().then(
        (list: Connector[]) => {
          if (!done && list.some((c) => c.name === connector.name && c.connected)) {
            done = true;
            clearInterval(timer);
            onSuccess();
          }
        },
        () => undefined,
      );
    }, timing.signInPollMs);
    return () => {
      done = true;
      clearInterval(timer);
    };
  }, [waiting, connector.name, timing.signInPollMs, onSuccess]);

  const start = async () => {
    setError('');
    try {
      const answer = await connectMcpBacked(connector.name);
      if (answer?.ok) setWaiting(true);
      else setError(answer?.error || t('common.connectStartFailed'));
    } catch {
      setError(t('common.connectStartFailed'));
    }
  };

  return (
    <div className="mcp-start">
      <button type="button" className="primary-button" disabled={waiting} onClick={() => void start()}>
        {waiting ? t('common.checkBrowser') : label}
      </button>
      {error && <p className="integrations-error">{error}</p>}
    </div>
  );
}

export function McpSignInPane({
  connector,
  timing,
  onSuccess,
}: {
  connector: Connector;
  timing: IntegrationsTiming;
  onSuccess: () => void;
}) {
  const t = integrationsCatalog.useFeatureI18n();
  const name = connectorTitle(connector);
  return (
    <div className="mcp-signin">
      <p>{t('connect.mcpBrowserHelp', { connector: name })}</p>
      <McpStartButton
        connector={connector}
        label={t('connect.title', { connector: name })}
        timing={timing}
        onSuccess={onSuccess}
      />
      <p className="integrations-muted">
        <span className="badge">{t('common.recommended')}</span> {t('connect.mcpRecommended', { connector: name })}
      </p>
    </div>
  );
}
