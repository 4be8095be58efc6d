import { useCallback, useEffect, useState } from 'react';
import { getConnectors } from '../api/connectors';
import { getRecentChannels, getSubscriptions } from '../api/inbox';
import { getSessionConnections } from '../api/sessions';
import type { CatalogEntry } from './accessText';

export interface SessionConnection {
  connector: string;
  enabled?: boolean;
  detail?: string;
}

export interface Recommendation {
  connector: string;
  tier?: string;
  reason?: string;
}

export interface ChannelSubscription {
  session_id: string;
  channel: string;
  channel_name?: string;
  collision?: boolean;
}

const listOf = <T>(value: unknown): T[] => (Array.isArray(value) ? (value as T[]) : []);

export function useAccessData(sessionId: string, personaId: string, open: boolean) {
  const [connected, setConnected] = useState<SessionConnection[]>([]);
  const [recommended, setRecommended] = useState<Recommendation[]>([]);
  const [catalog, setCatalog] = useState<Map<string, CatalogEntry>>(new Map());
  const [subscriptions, setSubscriptions] = useState<ChannelSubscription[]>([]);
  const [recent, setRecent] = useState<any[]>([]);

  const reloadConnections = useCallback(() => {
    getSessionConnections(sessionId, personaId).then(
      (answer) => {
        setConnected(listOf(answer?.connected));
        setRecommended(listOf(answer?.recommended));
      },
      () => {
        setConnected([]);
        setRecommended([]);
      },
    );
  }, [sessionId, personaId]);
  const reloadCatalog = useCallback(() => {
    getConnectors().then(
      (list: CatalogEntry[]) => setCatalog(new Map(list.map((c) => [c.name, c]))),
      () => setCatalog(new Map()),
    );
  }, []);
  const reloadSubscriptions = useCallback(() => {
    getSubscriptions().then(
      (list: ChannelSubscription[]) => setSubscriptions(list.filter((s) => s.session_id === sessionId)),
      () => setSubscriptions([]),
    );
  }, [sessionId]);

  useEffect(reloadConnections, [reloadConnections]);
  useEffect(reloadCatalog, [reloadCatalog, open]);
  useEffect(() => {
    if (!open) return;
    reloadSubscriptions();
    getRecentChannels().then(setRecent, () => setRecent([]));
  }, [open, reloadSubscriptions]);

  return {
    connected,
    recommended,
    catalog,
    subscriptions,
    recent,
    reloadConnections,
    reloadCatalog,
    reloadSubscriptions,
  };
}
