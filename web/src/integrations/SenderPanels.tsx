import { useEffect, useState } from 'react';
import { allowUser, disallowUser, resolveUnauthorized } from '../api/connectors';
import { getSubscriptions, unsubscribeChannel } from '../api/inbox';
import { integrationsCatalog } from '../i18n/feature/integrationsCatalog';
import { useLocale } from '../i18n/useI18n';
import { channelConnector, connectorTitle, initialsOf, shortRelativeTime } from './connectorText';
import type { Connector, Subscription } from './types';

interface PanelProps {
  connector: Connector;
  onChanged: () => void;
  team?: string;
}

const settle = (request: Promise<unknown>, onChanged: () => void) => {
  request.catch(() => undefined).finally(onChanged);
};

export function SendersPanel({ connector, onChanged, team }: PanelProps) {
  const t = integrationsCatalog.useFeatureI18n();
  const allowed = connector.allowed_users ?? [];
  const names = connector.allowed_user_names ?? {};
  const recent = (connector.recent ?? []).filter((r) => !r.authorized && (team === undefined || r.team_id === team));
  return (
    <section className="senders-panel" data-testid="senders-panel">
      <h3>{t('permissions.allowedToMessage')}</h3>
      <div className="chips">
        {allowed.length === 0 && <span className="integrations-muted">{t('permissions.nobodyAllowed')}</span>}
        {allowed.map((id) => {
          const name = names[id] || id;
          return (
            <span key={id} className="chip" title={`id ${id}`} data-user={id}>
              <span className="initials">{initialsOf(name)}</span> {name}
              <button
                aria-label={t('common.remove')}
                onClick={() => settle(disallowUser(connector.name, id, team), onChanged)}
              >
                ×
              </button>
            </span>
          );
        })}
      </div>
      <h3>{t('permissions.recentSenders')}</h3>
      {recent.length === 0 && <p className="integrations-muted">{t('permissions.noRecentSenders')}</p>}
      {recent.map((r) => (
        <div key={`${r.team_id ?? ''}/${r.user_id}`} className="sender-row" data-user={r.user_id}>
          <span className="initials">{initialsOf(r.user_name ?? '')}</span>
          <span>{r.user_name || t('common.unknown')}</span>
          {r.chat_type && <span className="integrations-muted">· {r.chat_type}</span>}
          <button
            className="small-button"
            onClick={() => settle(allowUser(connector.name, r.user_id, r.team_id ?? team), onChanged)}
          >
            {t('common.allow')}
          </button>
        </div>
      ))}
    </section>
  );
}

const PARKED_ACTIONS = [
  { action: 'allow_deliver', label: 'permissions.allowDeliver', help: 'permissions.allowDeliverHelp' },
  { action: 'allow', label: 'permissions.allowOnly', help: 'permissions.allowOnlyHelp' },
  { action: 'dismiss', label: 'common.dismiss', help: 'permissions.dismissHelp' },
] as const;

export function ParkedPanel({ connector, onChanged, team, nowMs = Date.now() }: PanelProps & { nowMs?: number }) {
  const t = integrationsCatalog.useFeatureI18n();
  const locale = useLocale();
  const parked = (connector.unauthorized ?? []).filter((m) => team === undefined || m.team_id === team);
  if (parked.length === 0) return null;
  return (
    <section className="parked-panel" data-testid="parked-panel">
      <h3>{t('permissions.unallowedMessages', { count: parked.length })}</h3>
      {parked.map((m) => (
        <div key={m.id} className="parked-message" data-message={m.id}>
          <div>
            <strong>{m.user_name || m.user_id}</strong>{' '}
            <span className="integrations-muted">
              {t('permissions.inChat', { chat: m.chat_name || m.chat_id || '' })}
            </span>{' '}
            <span className="integrations-muted">{shortRelativeTime(m.ts ?? 0, nowMs, locale, t('time.justNow'))}</span>
          </div>
          <p>{m.text}</p>
          {PARKED_ACTIONS.map((a) => (
            <button
              key={a.action}
              className="small-button"
              title={t(a.help)}
              onClick={() => settle(resolveUnauthorized(connector.name, m.id, a.action), onChanged)}
            >
              {t(a.label)}
            </button>
          ))}
        </div>
      ))}
    </section>
  );
}

export function ListeningPanel({ connector, onChanged }: PanelProps) {
  const t = integrationsCatalog.useFeatureI18n();
  const [subs, setSubs] = useState<Subscription[]>([]);
  const load = () => getSubscriptions().then(setSubs, () => setSubs([]));
  useEffect(() => {
    void load();
  }, [connector.name]);
  const mine = subs.filter((s) => channelConnector(s.channel) === connector.name);
  return (
    <section className="listening-panel" data-testid="listening-panel">
      <h3>{t('channels.listeningSessions', { connector: connectorTitle(connector), count: mine.length })}</h3>
      {mine.length === 0 && <p className="integrations-muted">{t('channels.noListeningSessions')}</p>}
      {mine.map((s) => (
        <div key={`${s.session_id}/${s.channel}`} className="listening-row">
          <span>{s.session_title || s.session_id}</span>
          {s.agent && <span className="integrations-muted">· {s.agent}</span>}
          <span>← #{s.channel_name || s.channel}</span>
          <button
            title={t('channels.unsubscribeSession')}
            aria-label={t('channels.unsubscribeSession')}
            onClick={() =>
              settle(unsubscribeChannel(s.session_id, s.channel), () => {
                void load();
                onChanged();
              })
            }
          >
            ×
          </button>
        </div>
      ))}
    </section>
  );
}
