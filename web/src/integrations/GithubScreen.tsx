import { useCallback, useEffect, useState } from 'react';
import type { CloudStatus } from '../api/cloud';
import { disallowUser, disconnectGithubInstallation, getGithubStatus } from '../api/connectors';
import { getSubscriptions } from '../api/inbox';
import { integrationsCatalog } from '../i18n/feature/integrationsCatalog';
import { AddConnectionModal } from './AddConnectionModal';
import { RelayScreenHead } from './ConnectorScreenHead';
import { ConnectorToolsList } from './ConnectorToolsList';
import { DisconnectButton } from './DisconnectButton';
import { ListeningRow, WaitingRow } from './RelayRows';
import type { IntegrationsTiming } from './timing';
import type { Connector, ParkedMessage, Subscription } from './types';
import { Icon } from '../shared/icons/Icon';

interface Installation {
  installation_id: string | number;
  account_login?: string;
  repo_selection?: string;
  allowed_users?: string[];
}

interface Props {
  connector: Connector;
  cloud: CloudStatus | null;
  timing: IntegrationsTiming;
  onChanged: () => void;
}

export function GithubScreen({ connector, cloud, timing, onChanged }: Props) {
  const t = integrationsCatalog.useFeatureI18n();
  const [subs, setSubs] = useState<Subscription[]>([]);
  const [status, setStatus] = useState<any>(null);
  const [adding, setAdding] = useState(false);
  const loadOwn = useCallback(() => {
    getSubscriptions().then(setSubs, () => setSubs([]));
    getGithubStatus().then(setStatus, () => setStatus(null));
  }, []);
  useEffect(loadOwn, [loadOwn]);
  const changed = () => {
    onChanged();
    loadOwn();
  };
  const relay = connector.mode === 'relay';
  const installations = ((connector as any).installations ?? []) as Installation[];
  const parked = connector.unauthorized ?? [];

  return (
    <div className="connector-screen" data-testid="github-screen">
      <RelayScreenHead
        connector={connector}
        title="GitHub"
        status={status}
        manualStatus={t('github.connectedPat')}
        addLabel={t('github.addInstallation')}
        onAdd={() => setAdding(true)}
      />
      {relay &&
        installations.map((inst) => {
          const id = String(inst.installation_id);
          const allowed = inst.allowed_users ?? [];
          const waiting = parked.filter((m: ParkedMessage) => String(m.team_id ?? '') === id);
          const revoked = status?.installs?.[id]?.token_ok === false;
          return (
            <section key={id} className="relay-section" data-installation={id}>
              <h3 title={`installation ${id}`}>
                {inst.account_login} · {inst.repo_selection === 'all' ? 'all repos' : 'selected repos'}
              </h3>
              {revoked && (
                <p className="tone-amber">
                  <Icon name="warning" size={13} /> {t('health.token')}
                </p>
              )}
              <div className="chips">
                <span>{t('slack.people')}</span>
                {allowed.length === 0 && <span className="integrations-muted">{t('slack.nobodyAllowed')}</span>}
                {allowed.map((login) => (
                  <span key={login} className="chip" data-user={login}>
                    @{login}
                    <button
                      title={t('common.remove')}
                      aria-label={t('common.remove')}
                      onClick={() =>
                        disallowUser('github', login, id)
                          .catch(() => undefined)
                          .finally(changed)
                      }
                    >
                      ×
                    </button>
                  </span>
                ))}
              </div>
              {waiting.map((m) => (
                <WaitingRow key={m.id} connector="github" message={m} onChanged={changed} />
              ))}
              <DisconnectButton disconnect={() => disconnectGithubInstallation(id)} onDone={changed} />
            </section>
          );
        })}
      {!relay && (
        <p className="integrations-card">
          {t('github.patToolsOnly')} {t('github.patHelp')}
        </p>
      )}
      {relay && (
        <ListeningRow
          subscriptions={subs.filter((s) => s.channel.startsWith('github:'))}
          prefix="github:"
          onChanged={changed}
        />
      )}
      <ConnectorToolsList connector={connector} onChanged={changed} />
      {adding && (
        <AddConnectionModal
          connector={connector}
          cloud={cloud}
          title={t('github.addInstallation')}
          timing={timing}
          onClose={() => setAdding(false)}
          onChanged={changed}
        />
      )}
    </div>
  );
}
