import { useState } from 'react';
import { getRecentChannels, getSubscriptions, subscribeChannel, unsubscribeChannel } from '../api/inbox';
import { integrationsCatalog } from '../i18n/feature/integrationsCatalog';
import { useI18n } from '../i18n/useI18n';
import { useInterval } from '../shared/useInterval';
import { ChannelField } from './ChannelField';
import { useSessionChoices } from './DirectMessagesCard';
import type { RecentChannel } from './inboxModel';
import { Icon } from '../shared/icons/Icon';

interface Subscription {
  session_id: string;
  session_title?: string;
  channel: string;
  channel_name?: string;
  collision?: boolean;
  routing_target?: string;
}

export function SubscriptionsCard({ periodMs }: { periodMs: number }) {
  const { t } = useI18n();
  const td = integrationsCatalog.useFeatureI18n();
  const { sessions, read: readSessions } = useSessionChoices();
  const [subscriptions, setSubscriptions] = useState<Subscription[]>([]);
  const [recents, setRecents] = useState<RecentChannel[]>([]);
  const [session, setSession] = useState('');
  const [address, setAddress] = useState('');
  const read = () => {
    getSubscriptions().then(setSubscriptions, () => setSubscriptions([]));
    getRecentChannels().then(setRecents, () => undefined);
    readSessions();
  };
  useInterval(read, periodMs, true);

  const subscribe = async () => {
    await subscribeChannel(session, address.trim()).catch(() => undefined);
    setAddress('');
    read();
  };
  const unsubscribe = async (s: Subscription) => {
    await unsubscribeChannel(s.session_id, s.channel).catch(() => undefined);
    read();
  };
  return (
    <section className="settings-card" data-testid="subscriptions-card">
      <h3>
        {t('inbox.channelSubscriptions')} <span className="muted">{t('inbox.channelSubscriptionsHelp')}</span>
      </h3>
      {subscriptions.length === 0 ? (
        <p className="muted">{t('inbox.noSubscriptions')}</p>
      ) : (
        <table className="inbox-table">
          <thead>
            <tr>
              <th>{t('inbox.session')}</th>
              <th>{t('inbox.listensTo')}</th>
              <th>{t('inbox.routesTo')}</th>
              <th />
            </tr>
          </thead>
          <tbody>
            {subscriptions.map((s) => (
              <tr key={`${s.session_id}|${s.channel}`} data-testid="subscription-row">
                <td>{s.session_title}</td>
                <td>
                  {s.channel_name ? (
                    <>
                      #{s.channel_name} <small className="muted">{s.channel}</small>
                    </>
                  ) : (
                    s.channel
                  )}
                  {s.collision && (
                    <span className="badge warn" title={td('inbox.collisionHelp')}>
                      <Icon name="warning" size={12} /> {td('inbox.collides')}
                    </span>
                  )}
                </td>
                <td>{s.routing_target || '—'}</td>
                <td>
                  <button
                    type="button"
                    className="icon-button"
                    title={t('inbox.unsubscribe')}
                    aria-label={t('inbox.unsubscribe')}
                    onClick={() => void unsubscribe(s)}
                  >
                    ×
                  </button>
                </td>
              </tr>
            ))}
          </tbody>
        </table>
      )}
      <div className="settings-card-row inbox-subscribe">
        <select value={session} aria-label={t('inbox.session')} onChange={(e) => setSession(e.target.value)}>
          <option value="">{t('inbox.chooseSession')}</option>
          {sessions.map((s) => (
            <option key={s.session_id} value={s.session_id}>
              {s.title || s.session_id}
            </option>
          ))}
        </select>
        <ChannelField value={address} recents={recents} onChange={setAddress} />
        <button type="button" disabled={!session || !address.trim()} onClick={() => void subscribe()}>
          <Icon name="plus" size={14} /> {t('inbox.subscribe')}
        </button>
      </div>
    </section>
  );
}
