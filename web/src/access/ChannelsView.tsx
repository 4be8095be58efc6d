import { useState } from 'react';
import { subscribeChannel, unsubscribeChannel } from '../api/inbox';
import { workspaceCatalog } from '../i18n/feature/workspaceCatalog';
import { ChannelPicker } from '../integrations/ChannelPicker';
import { Icon } from '../shared/icons/Icon';
import { channelAddress } from './accessText';

interface ChannelsProps {
  sessionId: string;
  name: string;
  title: string;
  subscriptions: Array<{ channel: string; channel_name?: string; collision?: boolean }>;
  recent: any[];
  onBack: () => void;
  onChanged: () => void;
}

/** The channels of a source the conversation listens to: remove one, add one. */
export function ChannelsView({ sessionId, name, title, subscriptions, recent, onBack, onChanged }: ChannelsProps) {
  const t = workspaceCatalog.useFeatureI18n();
  const [draft, setDraft] = useState('');
  const [error, setError] = useState('');
  const add = async () => {
    if (!draft.trim()) return;
    try {
      const answer = await subscribeChannel(sessionId, channelAddress(draft, name));
      if (answer?.ok) {
        setDraft('');
        onChanged();
      } else setError(answer?.error || t('access.channelError'));
    } catch {
      setError(t('access.channelError'));
    }
  };
  return (
    <div className="access-channels" data-testid="access-channels">
      <button type="button" className="link-button" aria-label={t('access.backSources')} onClick={onBack}>
        ‹ {t('access.channelTitle', { name: title })}
      </button>
      <h4>{t('access.subscribed', { count: subscriptions.length })}</h4>
      {subscriptions.length === 0 && <p className="access-muted">{t('access.noChannel', { name: title })}</p>}
      {subscriptions.map((s) => (
        <div key={s.channel} className="access-channel" data-channel={s.channel}>
          <Icon name="plug" size={13} />
          <span>#{s.channel_name || s.channel}</span>
          {s.collision && (
            <span title={t('access.collision')} className="tone-amber">
              <Icon name="warning" size={13} />
            </span>
          )}
          <button
            type="button"
            title={t('access.stopListening')}
            aria-label={t('access.stopListening')}
            onClick={() =>
              unsubscribeChannel(sessionId, s.channel)
                .catch(() => undefined)
                .finally(onChanged)
            }
          >
            ×
          </button>
        </div>
      ))}
      <h4>{t('access.addChannel')}</h4>
      <div className="access-add-channel">
        <ChannelPicker
          value={draft}
          recent={recent}
          onChange={(value) => {
            setDraft(value);
            setError('');
          }}
          onSubmit={() => void add()}
        />
        <button type="button" className="small-button" disabled={!draft.trim()} onClick={() => void add()}>
          {t('access.add')}
        </button>
      </div>
      {error && <p className="access-error">{error}</p>}
      <p className="access-muted">{t('access.channelScope')}</p>
    </div>
  );
}
