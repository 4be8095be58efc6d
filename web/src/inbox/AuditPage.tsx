import { useEffect, useState } from 'react';
import { getAudit } from '../api/memory';
import { catalogM } from '../i18n/feature/catalogM';
import { auditArgs, auditQuery } from './inboxModel';
import './inbox.css';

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

export function AuditPage() {
  const tm = catalogM.useFeatureI18n();
  const [filters, setFilters] = useState(EMPTY_FILTERS);
  const [events, setEvents] = useState<AuditEvent[]>([]);
  const load = () => void getAudit(auditQuery(filters)).then(setEvents, () => setEvents([]));
  useEffect(load, []);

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
        <h1>{tm('audit.title')}</h1>
        <p className="muted">{tm('audit.subtitle')}</p>
      </header>
      <form
        className="audit-filters"
        onSubmit={(e) => {
          e.preventDefault();
          load();
        }}
      >
        {field('session_id', tm('audit.sessionPlaceholder'))}
        {field('connector', tm('audit.connectorPlaceholder'))}
        {field('tool', tm('audit.toolPlaceholder'))}
        <button type="submit">{tm('audit.filter')}</button>
      </form>
      {events.length === 0 ? (
        <p className="muted">{tm('audit.empty')}</p>
      ) : (
        <ul className="audit-list">
          {events.map((e, i) => {
            const args = auditArgs(e.args);
            const note = e.reason || e.result_preview;
            return (
              <li key={e.id ?? i} className="audit-event" data-testid="audit-event">
                <div>
                  <code>{e.tool}</code>{' '}
                  <span className="muted">
                    {e.connector || tm('audit.defaultTool')} · {e.stage || e.status || tm('audit.defaultEvent')} · {e.timestamp}
                  </span>
                </div>
                <div className="muted">
                  {tm('audit.session')} {e.session_id || '-'}
                  {e.approval && ` · ${e.approval}`}
                  {e.status && ` · ${e.status}`}
                </div>
                {e.resource && (
                  <div>
                    {tm('audit.resource')}: {e.resource}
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
