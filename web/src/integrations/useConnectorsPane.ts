import { useCallback, useState } from 'react';
import { getCloudStatus, type CloudStatus } from '../api/cloud';
import { getConnectors, getSlackStatus } from '../api/connectors';
import { useInterval } from '../shared/useInterval';
import type { Connector, SlackStatus } from './types';

export interface ConnectorsPane {
  connectors: Connector[];
  cloud: CloudStatus | null;
  slack: SlackStatus | null;
  reload: () => void;
}

/** Connectors, cloud and Slack status, read together now and every period while shown. */
export function useConnectorsPane(periodMs: number): ConnectorsPane {
  const [connectors, setConnectors] = useState<Connector[]>([]);
  const [cloud, setCloud] = useState<CloudStatus | null>(null);
  const [slack, setSlack] = useState<SlackStatus | null>(null);
  const reload = useCallback(() => {
    getConnectors().then(setConnectors, () => setConnectors([]));
    getCloudStatus().then(setCloud, () => setCloud(null));
    getSlackStatus().then(setSlack, () => setSlack(null));
  }, []);
  useInterval(reload, periodMs, true);
  return { connectors, cloud, slack, reload };
}
