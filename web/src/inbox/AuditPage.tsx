import { useEffect, useState } from 'react';
import { getAudit } from '../api/memory';
import { catalogE } from '../i18n/feature/catalogE';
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
  const te = catalogE.useFeatureI18n();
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
            return (
              <li key={e.id ?? i} className="audit-event" data-testid="audit-event">
                <div>
                  <code>{e.tool}</code>{' '}
                  <span className="muted">
                    {e.connector || te('audit.defaultTool')} · {e.stage || e.status || te('audit.defaultEvent')} · {e.timestamp}
                  </span>
                </div>
                <div className="muted">
                  {te('audit.session')} {e.session_id || '-'}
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
