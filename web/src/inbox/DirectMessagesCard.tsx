import { useState } from 'react';
import { getDmRoute, setDmRoute } from '../api/inbox';
import { getSessions, type SessionSummary } from '../api/sessions';
import { useI18n } from '../i18n/useI18n';
import { useInterval } from '../shared/useInterval';
import { isInternalSession } from './inboxModel';

export function useSessionChoices() {
  const [sessions, setSessions] = useState<SessionSummary[]>([]);
  const read = () =>
    getSessions().then(
      (list) => setSessions(list.filter((s) => !isInternalSession(s.session_id))),
      () => undefined,
    );
  return { sessions, read };
}

export function DirectMessagesCard({ periodMs }: { periodMs: number }) {
  const { t } = useI18n();
  const { sessions, read: readSessions } = useSessionChoices();
  const [route, setRoute] = useState('');
  const read = () => {
    readSessions();
    getDmRoute().then(
      (id) => setRoute(id ?? ''),
      () => undefined,
    );
  };
  useInterval(read, periodMs, true);
  const choose = async (id: string) => {
    setRoute(id);
    await setDmRoute(id).catch(() => undefined);
    read();
  };
  return (
    <section className="settings-card" data-testid="dm-card">
      <h3>{t('inbox.directMessages')}</h3>
      <p className="muted">{t('inbox.directMessagesHelp')}</p>
      <select value={route} aria-label={t('inbox.directMessages')} onChange={(e) => void choose(e.target.value)}>
        <option value="">{t('inbox.noSession')}</option>
        {sessions.map((s) => (
          <option key={s.session_id} value={s.session_id}>
            {s.title || s.session_id}
          </option>
        ))}
      </select>
    </section>
  );
}
