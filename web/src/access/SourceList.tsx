import { setSessionConnection } from '../api/sessions';
import { workspaceCatalog } from '../i18n/feature/workspaceCatalog';
import { ConnectorIcon } from '../shared/connectors/ConnectorBadge';
import type { CatalogEntry } from './accessText';
import type { SessionConnection } from './useAccessData';

interface Props {
  sessionId: string;
  connected: SessionConnection[];
  entry: (name: string) => CatalogEntry;
  title: (name: string) => string;
  /** How many channels of a source the conversation listens to. */
  channelCount: (name: string) => number;
  onChannels: (name: string) => void;
  onChanged: () => void;
}

/** The sources connected to the conversation, each with its switch and, where it has any, its channels. */
export function SourceList({ sessionId, connected, entry, title, channelCount, onChannels, onChanged }: Props) {
  const t = workspaceCatalog.useFeatureI18n();
  return (
    <>
      {connected.length === 0 && <p className="access-muted">{t('access.noConnectors')}</p>}
      {connected.map((c) => (
        <div key={c.connector} className="access-source" data-connector={c.connector}>
          <ConnectorIcon connector={{ ...entry(c.connector), title: title(c.connector) }} size={24} />
          <span className="access-source-title">
            {title(c.connector)}
            {c.detail && <span className="access-muted"> · {c.detail}</span>}
          </span>
          {entry(c.connector).channels && (
            <button type="button" className="link-button" onClick={() => onChannels(c.connector)}>
              {t('access.channels', { count: channelCount(c.connector) })}
            </button>
          )}
          <input
            type="checkbox"
            role="switch"
            className="access-switch"
            title={t('access.enabledTitle')}
            aria-label={t('access.enabledTitle')}
            checked={Boolean(c.enabled)}
            onChange={(e) =>
              setSessionConnection(sessionId, c.connector, e.target.checked)
                .catch(() => undefined)
                .finally(onChanged)
            }
          />
        </div>
      ))}
      {connected.length > 0 && <p className="access-muted">{t('access.muteHint')}</p>}
    </>
  );
}
