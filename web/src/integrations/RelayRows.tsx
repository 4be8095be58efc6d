import { resolveUnauthorized } from '../api/connectors';
import { unsubscribeChannel } from '../api/inbox';
import { integrationsCatalog } from '../i18n/feature/integrationsCatalog';
import type { ParkedMessage, Subscription } from './types';

const settle = (request: Promise<unknown>, onChanged: () => void) => {
  request.catch(() => undefined).finally(onChanged);
};

/** A parked message waiting for the user's decision on a two-way connector's screen. */
export function WaitingRow({
  connector,
  message,
  onChanged,
}: {
  connector: 'slack' | 'github';
  message: ParkedMessage;
  onChanged: () => void;
}) {
  const t = integrationsCatalog.useFeatureI18n();
  const github = connector === 'github';
  const sender = message.user_name || message.user_id;
  const resolve = (action: string) => settle(resolveUnauthorized(connector, message.id, action), onChanged);
  return (
    <div className="waiting-row" data-message={message.id}>
      <span className="badge tone-amber">{t('slack.waiting')}</span>
      <strong>{github ? `@${sender}` : sender}</strong>
      <span className="integrations-muted">
        {t('permissions.inChat', { chat: message.chat_name || message.chat_id || '' })}
      </span>
      <span className="waiting-text">“{message.text}”</span>
      <button
        className="small-button"
        title={t('permissions.allowDeliverHelp')}
        onClick={() => resolve('allow_deliver')}
      >
        {t('permissions.allowDeliver')}
      </button>
      <button className="small-button" title={t('permissions.allowOnlyHelp')} onClick={() => resolve('allow')}>
        {t('common.allow')}
      </button>
      <button title={t('common.dismiss')} aria-label={t('common.dismiss')} onClick={() => resolve('dismiss')}>
        ×
      </button>
    </div>
  );
}

export function ListeningRow({
  subscriptions,
  prefix,
  onChanged,
}: {
  subscriptions: Subscription[];
  prefix?: string;
  onChanged: () => void;
}) {
  const t = integrationsCatalog.useFeatureI18n();
  if (subscriptions.length === 0) return null;
  return (
    <div className="listening-block">
      <h4>{t('slack.listening')}</h4>
      {subscriptions.map((s) => (
        <div key={`${s.session_id}/${s.channel}`} className="listening-row" data-channel={s.channel}>
          <span>{s.session_title || s.session_id}</span>
          <span>
            ← #{s.channel_name || (prefix && s.channel.startsWith(prefix) ? s.channel.slice(prefix.length) : s.channel)}
          </span>
          <button
            title={t('channels.unsubscribeSession')}
            aria-label={t('channels.unsubscribeSession')}
            onClick={() => settle(unsubscribeChannel(s.session_id, s.channel), onChanged)}
          >
            ×
          </button>
        </div>
      ))}
    </div>
  );
}
