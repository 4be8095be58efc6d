import { useState } from 'react';
import { getConnectors } from '../api/connectors';
import { getInboxRouting, getRecentChannels, setInboxBinding } from '../api/inbox';
import { integrationsCatalog } from '../i18n/feature/integrationsCatalog';
import { useI18n } from '../i18n/useI18n';
import { useInterval } from '../shared/useInterval';
import { ChannelField } from './ChannelField';
import {
  bindingAddress,
  channelDisplay,
  lacksApprovalOwner,
  parseDestination,
  type Binding,
  type RecentChannel,
  type SlackConnector,
} from './inboxModel';

export function UnattendedCard({ periodMs, initialSlack }: { periodMs: number; initialSlack?: SlackConnector }) {
  const { t } = useI18n();
  const td = integrationsCatalog.useFeatureI18n();
  const [binding, setBinding] = useState<Binding | null>(null);
  const [recents, setRecents] = useState<RecentChannel[]>([]);
  const [slack, setSlack] = useState<SlackConnector | undefined>(initialSlack);
  const [draft, setDraft] = useState('');
  const [error, setError] = useState<string | null>(null);

  const read = () => {
    getInboxRouting().then(
      (list) => setBinding(list.find((b: Binding) => b.name === 'default') ?? null),
      () => setBinding(null),
    );
    getRecentChannels().then(setRecents, () => undefined);
    getConnectors().then(
      (list) => setSlack(list.find((c: any) => c?.name === 'slack')),
      () => undefined,
    );
  };
  useInterval(read, periodMs, true);

  const destination = parseDestination(draft);
  const noOwner = lacksApprovalOwner(destination, slack);
  const current = binding?.channel ? channelDisplay(bindingAddress(binding), recents) : t('inbox.inAppOnly');

  const set = async () => {
    const answer = await setInboxBinding('default', destination.platform, destination.target).catch(() => null);
    if (!answer?.ok) return setError(answer?.error || td('inbox.updateRoutingFailed'));
    setError(null);
    setDraft('');
    read();
  };
  const clear = async () => {
    const answer = await setInboxBinding('default', null, '').catch(() => null);
    if (!answer?.ok) return setError(answer?.error || td('inbox.clearRoutingFailed'));
    setError(null);
    read();
  };
  return (
    <section className="settings-card" data-testid="unattended-card">
      <h3>{t('inbox.unattendedApprovals')}</h3>
      <p className="muted">
        {t('inbox.unattendedHelp')} <strong data-testid="unattended-current">{current}</strong>.
      </p>
      <div className="settings-card-row">
        <ChannelField value={draft} recents={recents} onChange={setDraft} />
        <button type="button" className="primary" disabled={noOwner} onClick={() => void set()}>
          {t('inbox.set')}
        </button>
        {binding?.channel && (
          <button type="button" className="link-button" onClick={() => void clear()}>
            {t('inbox.clear')}
          </button>
        )}
      </div>
      {noOwner && <p className="inbox-warning">{td('inbox.chooseApprovalOwner')}</p>}
      {error && (
        <p className="inbox-error" role="alert">
          {error}
        </p>
      )}
    </section>
  );
}
