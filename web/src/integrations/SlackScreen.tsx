import { useCallback, useEffect, useState } from 'react';
import type { CloudStatus } from '../api/cloud';
import {
  addSlackApprovalOwner,
  disallowUser,
  disconnectSlackWorkspace,
  removeSlackApprovalOwner,
} from '../api/connectors';
import { getSubscriptions } from '../api/inbox';
import { integrationsCatalog } from '../i18n/feature/integrationsCatalog';
import { AddConnectionModal } from './AddConnectionModal';
import { RelayScreenHead } from './ConnectorScreenHead';
import { initialsOf } from './connectorText';
import { ConnectorToolsList } from './ConnectorToolsList';
import { DisconnectButton } from './DisconnectButton';
import { HowItWorksPanel } from './HowItWorksPanel';
import { PersonPicker } from './PersonPicker';
import { ListeningRow, WaitingRow } from './RelayRows';
import type { IntegrationsTiming } from './timing';
import type { Connector, SlackStatus, Subscription } from './types';
import { Icon } from '../shared/icons/Icon';

interface Team {
  team_id?: string;
  account?: string;
  domain?: string;
  allowed_users?: string[];
  allowed_user_names?: Record<string, string>;
  approval_owner_ids?: string[];
  approval_owner_names?: Record<string, string>;
  installer_user_id?: string;
  installer_name?: string;
}

interface Props {
  connector: Connector;
  cloud: CloudStatus | null;
  slack: SlackStatus | null;
  timing: IntegrationsTiming;
  onChanged: () => void;
}

function displayName(team: Team, id: string, you: string) {
  return (
    team.allowed_user_names?.[id] ||
    team.approval_owner_names?.[id] ||
    (id === team.installer_user_id ? team.installer_name || you : id)
  );
}

function PeopleRow({ team, teamId, onChanged }: { team: Team; teamId?: string; onChanged: () => void }) {
  const t = integrationsCatalog.useFeatureI18n();
  const allowed = team.allowed_users ?? [];
  const owners = team.approval_owner_ids ?? [];
  return (
    <div className="chips people-row">
      <span>{t('slack.people')}</span>
      {allowed.length === 0 && <span className="integrations-muted">{t('slack.nobodyAllowed')}</span>}
      {allowed.map((id) => {
        const name = displayName(team, id, t('common.you'));
        return (
          <span key={id} className="chip" data-user={id} title={id}>
            <span className="initials">{initialsOf(name)}</span> {name}
            {id === team.installer_user_id && ` · ${t('common.you')}`}
            {owners.includes(id) ? (
              <span title={t('slack.removeOwnerFirst')}> · {t('slack.owner')}</span>
            ) : (
              <button
                title={t('common.remove')}
                aria-label={t('common.remove')}
                onClick={() =>
                  disallowUser('slack', id, teamId)
                    .catch(() => undefined)
                    .finally(onChanged)
                }
              >
                ×
              </button>
            )}
          </span>
        );
      })}
      <PersonPicker team={teamId} listed={allowed} onChanged={onChanged} />
    </div>
  );
}

function OwnersRow({ team, editable, onChanged }: { team: Team; editable: boolean; onChanged: () => void }) {
  const t = integrationsCatalog.useFeatureI18n();
  const [error, setError] = useState('');
  const owners = team.approval_owner_ids ?? [];
  const remove = async (id: string) => {
    try {
      const answer = await removeSlackApprovalOwner(id);
      setError(answer?.ok ? '' : answer?.error || t('slack.removeOwnerFailed'));
    } catch {
      setError(t('slack.removeOwnerFailed'));
    }
    onChanged();
  };
  return (
    <div className="chips owners-row">
      <span>{t('slack.approvals')}</span>
      {owners.length === 0 && <span className="tone-amber">{t('slack.chooseOwner')}</span>}
      {owners.map((id) => {
        const name = displayName(team, id, t('common.you'));
        return (
          <span key={id} className="chip" data-owner={id} title={id}>
            <span className="initials">{initialsOf(name)}</span> {name}
            {id === team.installer_user_id && ` · ${t('slack.installer')}`}
            {editable && (
              <button
                title={t('slack.removeApprovalOwner')}
                aria-label={t('slack.removeApprovalOwner')}
                onClick={() => void remove(id)}
              >
                ×
              </button>
            )}
          </span>
        );
      })}
      {editable && (
        <PersonPicker
          listed={owners}
          label={t('slack.addOwner')}
          onChanged={onChanged}
          onPick={(m) => addSlackApprovalOwner(m.id, m.name)}
        />
      )}
      {!editable && owners.length > 0 && <span className="integrations-muted">{t('slack.setByInstaller')}</span>}
      {error && <span className="integrations-error">{error}</span>}
    </div>
  );
}

export function SlackScreen({ connector, cloud, slack, timing, onChanged }: Props) {
  const t = integrationsCatalog.useFeatureI18n();
  const [subs, setSubs] = useState<Subscription[]>([]);
  const [adding, setAdding] = useState(false);
  const loadSubs = useCallback(() => getSubscriptions().then(setSubs, () => setSubs([])), []);
  useEffect(() => void loadSubs(), [loadSubs]);
  const changed = () => {
    onChanged();
    void loadSubs();
  };
  const relay = connector.mode === 'relay';
  const parked = connector.unauthorized ?? [];
  const workspaces = ((connector as any).workspaces ?? []) as Team[];

  return (
    <div className="connector-screen" data-testid="slack-screen">
      <RelayScreenHead
        connector={connector}
        title="Slack"
        status={slack}
        manualStatus={t('slack.connectedManual')}
        addLabel={t('slack.addWorkspace')}
        onAdd={() => setAdding(true)}
      />
      {relay && workspaces.length > 0 && <HowItWorksPanel workspaces={workspaces} />}
      {relay &&
        workspaces.map((ws) => {
          const id = ws.team_id ?? '';
          const waiting = parked.filter((m) => m.team_id === id);
          const listening = subs.filter((s) => s.channel.startsWith(`slack:${id}/`));
          const empty = (ws.allowed_users ?? []).length === 0 && waiting.length === 0 && listening.length === 0;
          const revoked = slack?.teams?.[id]?.token_ok === false;
          const disconnect = <DisconnectButton disconnect={() => disconnectSlackWorkspace(id)} onDone={changed} />;
          return (
            <section key={id} className="relay-section" data-team={id}>
              <h3>
                {ws.account || id}{' '}
                <span className="integrations-muted" title={id}>
                  · {ws.domain || id}
                </span>
              </h3>
              {revoked && (
                <p className="tone-amber">
                  <Icon name="warning" size={13} /> {t('health.token')}
                </p>
              )}
              {empty ? (
                <>
                  <PersonPicker team={id} listed={[]} onChanged={changed} />
                  {disconnect}
                  <OwnersRow team={ws} editable={false} onChanged={changed} />
                </>
              ) : (
                <>
                  <PeopleRow team={ws} teamId={id} onChanged={changed} />
                  <OwnersRow team={ws} editable={false} onChanged={changed} />
                  {waiting.map((m) => (
                    <WaitingRow key={m.id} connector="slack" message={m} onChanged={changed} />
                  ))}
                  <ListeningRow subscriptions={listening} onChanged={changed} />
                  {disconnect}
                </>
              )}
            </section>
          );
        })}
      {!relay && (
        <section className="relay-section" data-team="default">
          <h3>
            {connector.account || t('slack.workspace')} · {t('slack.manualTokens')}
          </h3>
          <PeopleRow team={connector as Team} onChanged={changed} />
          <OwnersRow team={connector as Team} editable onChanged={changed} />
          {parked
            .filter((m) => !m.team_id)
            .map((m) => (
              <WaitingRow key={m.id} connector="slack" message={m} onChanged={changed} />
            ))}
          <ListeningRow
            subscriptions={subs.filter((s) => s.channel.startsWith('slack:') && !s.channel.includes('/'))}
            onChanged={changed}
          />
        </section>
      )}
      <ConnectorToolsList connector={connector} onChanged={changed} />
      <p className="integrations-muted">{t('slack.namesHelp')}</p>
      {adding && (
        <AddConnectionModal
          connector={connector}
          cloud={cloud}
          title={t('slack.addWorkspace')}
          timing={timing}
          onClose={() => setAdding(false)}
          onChanged={changed}
        />
      )}
    </div>
  );
}
