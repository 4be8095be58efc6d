import { useEffect, useState } from 'react';
import { getAudit } from '../api/memory';
import { getSessions } from '../api/sessions';
import { scheduledCatalog } from '../i18n/feature/scheduledCatalog';
import { useLocale } from '../i18n/useI18n';
import { formatDateTime, readDate } from '../shared/dates';
import { auditArgs, auditQuery } from './inboxModel';
import './inbox.css';
import { useLatest } from '../shared/useLatest';

interface AuditEvent {
  id?: string;
  tool?: string;
  connector?: string;
  stage?: string;
  status?: string;
  timestamp?: string;
  session_id?: string;
  approval?: string;
  resource?: string;
  args?: Record<string, unknown>;
  reason?: string;
  result_preview?: string;
}

const EMPTY_FILTERS = { session_id: '', connector: '', tool: '' };

/** A session as a person reads it: its title when the session is known, else its id. */
export const sessionName = (id: string, titles: ReadonlyMap<string, string>) => titles.get(id) || id;

export function AuditPage() {
  const te = scheduledCatalog.useFeatureI18n();
  const locale = useLocale();
  const [filters, setFilters] = useState(EMPTY_FILTERS);
  const [events, setEvents] = useState<AuditEvent[]>([]);
  const [titles, setTitles] = useState<ReadonlyMap<string, string>>(new Map());
  const load = () => void getAudit(auditQuery(filters)).then(setEvents, () => setEvents([]));
  const latestLoad = useLatest(load);
  useEffect(() => latestLoad.current(), [latestLoad]);
  useEffect(() => {
    getSessions().then(
      (sessions) =>
        setTitles(new Map(sessions.flatMap((s) => (s.title ? [[s.session_id, s.title] as [string, string]] : [])))),
      () => undefined,
    );
  }, []);

  const field = (key: keyof typeof EMPTY_FILTERS, placeholder: string) => (
    <input
      value={filters[key]}
      placeholder={placeholder}
      aria-label={placeholder}
      onChange={(e) => setFilters((f) => ({ ...f, [key]: e.target.value }))}
    />
  );
  return (
    <section className="audit-page" data-testid="view-audit">
      <header className="page-header">
        <h1>{te('audit.title')}</h1>
        <p className="muted">{te('audit.subtitle')}</p>
      </header>
      <form
        className="audit-filters"
        onSubmit={(e) => {
          e.preventDefault();
          load();
        }}
      >
        {field('session_id', te('audit.sessionPlaceholder'))}
        {field('connector', te('audit.connectorPlaceholder'))}
        {field('tool', te('audit.toolPlaceholder'))}
        <button type="submit">{te('audit.filter')}</button>
      </form>
      {events.length === 0 ? (
        <p className="muted">{te('audit.empty')}</p>
      ) : (
        <ul className="audit-list">
          {events.map((e, i) => {
            const args = auditArgs(e.args);
            const note = e.reason || e.result_preview;
            const when = readDate(e.timestamp);
            return (
              <li key={e.id ?? i} className="audit-event" data-testid="audit-event">
                <div>
                  <code>{e.tool}</code>{' '}
                  <span className="muted">
                    {e.connector || te('audit.defaultTool')} · {e.stage || e.status || te('audit.defaultEvent')} ·{' '}
                    <time dateTime={e.timestamp} title={e.timestamp}>
                      {when ? formatDateTime(when, locale) : e.timestamp}
                    </time>
                  </span>
                </div>
                <div className="muted">
                  {te('audit.session')}{' '}
                  {e.session_id ? (
                    <span className="audit-session" title={e.session_id}>
                      {sessionName(e.session_id, titles)}
                    </span>
                  ) : (
                    '-'
                  )}
                  {e.approval && ` · ${e.approval}`}
                  {e.status && ` · ${e.status}`}
                </div>
                {e.resource && (
                  <div>
                    {te('audit.resource')}: {e.resource}
                  </div>
                )}
                {args && <div className="audit-args">{args}</div>}
                {note && <div>{note}</div>}
              </li>
            );
          })}
        </ul>
      )}
    </section>
  );
}
