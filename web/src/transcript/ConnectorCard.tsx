import { useState } from 'react';
import { workspaceCatalog } from '../i18n/feature/workspaceCatalog';
import { useLocale } from '../i18n/useI18n';
import { ConnectorBadge } from '../shared/connectors/ConnectorBadge';
import { DEFAULT_BRAND_COLOR } from '../shared/connectors/brandColor';
import type { ConnectorSource } from './types';
import { formatTime } from '../shared/dates';
import { AGO_FORMS, writeAgo } from '../shared/relativeTime';

export function ConnectorCard({ source }: { source: ConnectorSource }) {
  const locale = useLocale();
  const [ids, setIds] = useState(false);
  const when = typeof source.ts === 'number' ? new Date(source.ts * 1000) : null;
  return (
    <div className="connector-card" data-kind="connector" style={{ ['--brand' as string]: DEFAULT_BRAND_COLOR }}>
      <div
        className="connector-card-head"
        tabIndex={0}
        onMouseEnter={() => setIds(true)}
        onMouseLeave={() => setIds(false)}
        onFocus={() => setIds(true)}
        onBlur={() => setIds(false)}
      >
        <ConnectorBadge
          connector={{ logo: source.connector, label: source.connector, brand_color: DEFAULT_BRAND_COLOR }}
          size={20}
          title={source.connector}
        />
        {ids ? (
          <code>
            {source.channel_id} · {source.sender_id}
          </code>
        ) : (
          <span>
            <strong className="brand">{source.channel_name}</strong> · {source.sender_name}{' '}
            <span className="muted">
              {workspaceCatalog.translate(locale, 'transcript.via', { connector: source.connector })}
            </span>
          </span>
        )}
        {when && (
          <span className="spacer-left muted" title={formatTime(when, locale)}>
            {writeAgo(
              AGO_FORMS.arrived,
              when.getTime(),
              Date.now(),
              locale,
              workspaceCatalog.translate(locale, 'transcript.justNow'),
            )}
          </span>
        )}
      </div>
      <div className="connector-card-body">{source.text}</div>
    </div>
  );
}
