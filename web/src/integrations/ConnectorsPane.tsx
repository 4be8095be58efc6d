import { useState } from 'react';
import { useI18n } from '../i18n/useI18n';
import {
  AccountsConnector as AccountsScreen,
  AvailableConnector as AvailableScreen,
  CalendarConnector as CalendarScreen,
  ConnectedConnector as ConnectedScreen,
  GithubConnector as GithubScreen,
  GmailConnector as GmailScreen,
  HubspotConnector as HubspotScreen,
  SlackConnector as SlackScreen,
} from './connectorScreens';
import { ConnectorList } from './ConnectorList';
import type { IntegrationsTiming } from './timing';
import type { Connector } from './types';
import { useConnectorsPane, type ConnectorsPane as Pane } from './useConnectorsPane';

// Connectors holding several accounts share one screen.
const ACCOUNT_CONNECTORS = new Set(['notion', 'attio', 'posthog', 'mixpanel', 'amplitude', 'apollo', 'hunter']);

type ScreenFor = (connector: Connector, pane: Pane, timing: IntegrationsTiming) => JSX.Element;

const OWN_SCREENS: Record<string, ScreenFor> = {
  slack: (c, pane, timing) => (
    <SlackScreen connector={c} cloud={pane.cloud} slack={pane.slack} timing={timing} onChanged={pane.reload} />
  ),
  github: (c, pane, timing) => (
    <GithubScreen connector={c} cloud={pane.cloud} timing={timing} onChanged={pane.reload} />
  ),
  gmail: (c, pane) => <GmailScreen connector={c} onChanged={pane.reload} />,
  google_calendar: (c, pane) => <CalendarScreen connector={c} onChanged={pane.reload} />,
  hubspot: (c, pane, timing) => (
    <HubspotScreen connector={c} cloud={pane.cloud} timing={timing} onChanged={pane.reload} />
  ),
};

export function ConnectorsPane({ timing }: { timing: IntegrationsTiming }) {
  const { t } = useI18n();
  const pane = useConnectorsPane(timing.pollMs);
  const [chosen, setChosen] = useState<string | null>(null);
  if (chosen === null) return <ConnectorList pane={pane} timing={timing} onOpen={setChosen} />;

  const connector = pane.connectors.find((c) => c.name === chosen);
  const back = () => setChosen(null);
  let screen;
  if (!connector) screen = <p className="integrations-muted">{t('connectors.loading')}</p>;
  else if (!connector.connected) screen = <AvailableScreen connector={connector} pane={pane} timing={timing} />;
  else if (Object.hasOwn(OWN_SCREENS, connector.name)) screen = OWN_SCREENS[connector.name](connector, pane, timing);
  else if (ACCOUNT_CONNECTORS.has(connector.name)) screen = <AccountsScreen connector={connector} pane={pane} />;
  else screen = <ConnectedScreen connector={connector} onChanged={pane.reload} onDisconnected={back} />;
  return (
    <div className="connector-screen-wrap">
      <button className="integrations-back" onClick={back}>
        ‹ {t('connectors.title')}
      </button>
      {screen}
    </div>
  );
}
