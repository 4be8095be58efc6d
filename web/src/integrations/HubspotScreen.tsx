import { useState } from 'react';
import type { CloudStatus } from '../api/cloud';
import { disconnectHubSpotPortal, setHubSpotDefaultPortal, setHubSpotHiddenFields } from '../api/connectors';
import { integrationsCatalog } from '../i18n/feature/integrationsCatalog';
import { AddConnectionModal } from './AddConnectionModal';
import { ChipListInput } from './ChipListInput';
import { ConnectorScreenHead } from './ConnectorScreenHead';
import { ConnectorToolsList } from './ConnectorToolsList';
import type { IntegrationsTiming } from './timing';
import type { Connector } from './types';
import { Icon } from '../shared/icons/Icon';

interface Portal {
  hub_id: string | number;
  name?: string;
  default?: boolean;
  sandbox?: boolean;
  access?: string;
  managed?: boolean;
}

interface Props {
  connector: Connector;
  cloud: CloudStatus | null;
  timing: IntegrationsTiming;
  onChanged: () => void;
}

export function HubspotScreen({ connector, cloud, timing, onChanged }: Props) {
  const t = integrationsCatalog.useFeatureI18n();
  const [adding, setAdding] = useState(false);
  const portals = ((connector as any).portals ?? []) as Portal[];
  const hidden = ((connector as any).hidden_fields ?? []) as string[];
  const act = (request: Promise<unknown>) => {
    request.catch(() => undefined).finally(onChanged);
  };
  return (
    <div className="connector-screen" data-testid="hubspot-screen">
      <ConnectorScreenHead
        connector={connector}
        title="HubSpot"
        status={t(portals.length === 1 ? 'hubspot.countOne' : 'hubspot.countOther', { count: portals.length })}
        action={
          <button className="secondary-button" onClick={() => setAdding(true)}>
            <Icon name="plus" size={13} /> {t('hubspot.addPortal')}
          </button>
        }
      />
      <section>
        <h3>{t('hubspot.portals')}</h3>
        {portals.map((p) => (
          <div key={p.hub_id} className="account-row" data-portal={p.hub_id}>
            <span title={`hub ${p.hub_id}`}>{p.name || p.hub_id}</span>
            {p.default && <span className="badge">{t('common.default')}</span>}
            {p.sandbox && <span className="badge">{t('hubspot.sandbox')}</span>}
            {p.access && (
              <span className="badge">{p.access === 'write' ? t('hubspot.readWrite') : t('hubspot.readOnly')}</span>
            )}
            {!p.managed && <span className="badge">{t('hubspot.privateApp')}</span>}
            {!p.default && (
              <button className="small-button" onClick={() => act(setHubSpotDefaultPortal(String(p.hub_id)))}>
                {t('common.makeDefault')}
              </button>
            )}
            <button
              title={t('hubspot.disconnectPortal')}
              aria-label={t('hubspot.disconnectPortal')}
              onClick={() => act(disconnectHubSpotPortal(String(p.hub_id)))}
            >
              ×
            </button>
          </div>
        ))}
      </section>
      <section>
        <h3>{t('hubspot.accessPrivacy')}</h3>
        <div className="filter-row" data-filter="hidden">
          <span>{t('hubspot.hiddenFields')}</span>
          <ChipListInput
            mono
            items={hidden}
            placeholder={t('hubspot.propertyPlaceholder')}
            removeLabel={t('common.remove')}
            onAdd={(text) => act(setHubSpotHiddenFields([...hidden, text]))}
            onRemove={(item) => act(setHubSpotHiddenFields(hidden.filter((f) => f !== item)))}
          />
        </div>
        <p className="integrations-muted">{t('hubspot.strippedHelp')}</p>
      </section>
      <ConnectorToolsList connector={connector} onChanged={onChanged} />
      <p className="integrations-muted">{t('hubspot.privacyHelp')}</p>
      {adding && (
        <AddConnectionModal
          connector={connector}
          cloud={cloud}
          title={t('hubspot.addPortal')}
          timing={timing}
          onClose={() => setAdding(false)}
          onChanged={onChanged}
        />
      )}
    </div>
  );
}
