import { useState } from 'react';
import { getUnrouted } from '../api/inbox';
import { useI18n } from '../i18n/useI18n';
import { useInterval } from '../shared/useInterval';
import { formatDateTime } from '../shared/dates';

interface Unrouted {
  ts: number;
  source?: string;
  sender?: string;
  reason?: string;
  text?: string;
}

export function UnroutedSection({ periodMs }: { periodMs: number }) {
  const { t, locale } = useI18n();
  // null until a read has returned; the table shows meanwhile.
  const [entries, setEntries] = useState<Unrouted[] | null>(null);
  useInterval(() => void getUnrouted().then(setEntries, () => setEntries([])), periodMs, true);
  return (
    <section className="inbox-unrouted" data-testid="unrouted-section">
      <h3>{t('inbox.unrouted')}</h3>
      <p className="muted">{t('inbox.unroutedHelp')}</p>
      {entries !== null && entries.length === 0 ? (
        <p className="muted">{t('inbox.unroutedEmpty')}</p>
      ) : (
        <table className="inbox-table">
          <thead>
            <tr>
              <th>{t('inbox.when')}</th>
              <th>{t('inbox.source')}</th>
              <th>{t('inbox.reason')}</th>
              <th>{t('inbox.message')}</th>
            </tr>
          </thead>
          <tbody>
            {(entries ?? []).map((e, i) => (
              <tr key={`${e.ts}-${i}`} data-testid="unrouted-row">
                <td>{formatDateTime(new Date(e.ts * 1000), locale)}</td>
                <td title={e.sender}>{e.source}</td>
                <td className="warn-text">{e.reason}</td>
                <td className="one-line" title={e.text}>
                  {e.text}
                </td>
              </tr>
            ))}
          </tbody>
        </table>
      )}
    </section>
  );
}
