import type { IntegrationsKey } from '../i18n/feature/integrationsCatalog';
import type { Tone } from './connectorText';

/** Health of a relayed connector from its status; live when no status is known. */
export function relayHealth(status: { signed_in?: boolean; relay?: { state?: string } } | null): {
  key: IntegrationsKey;
  tone: Tone;
} {
  if (!status) return { key: 'health.live', tone: 'green' };
  if (!status.signed_in) return { key: 'health.signInNeeded', tone: 'amber' };
  if (status.relay?.state === 'offline') return { key: 'health.offline', tone: 'grey' };
  if (status.relay?.state === 'reconnecting') return { key: 'health.reconnecting', tone: 'amber' };
  return { key: 'health.live', tone: 'green' };
}
