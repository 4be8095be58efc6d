import { workspaceCatalog } from '../i18n/feature/workspaceCatalog';
import { ConnectorIcon } from '../shared/connectors/ConnectorBadge';
import type { CatalogEntry } from './accessText';
import type { Recommendation } from './useAccessData';

interface Props {
  recommended: Recommendation[];
  entry: (name: string) => CatalogEntry;
  title: (name: string) => string;
  onConnect: (name: string) => void;
}

/** The sources the persona suggests, the core ones marked, each with its Connect. */
export function RecommendedSources({ recommended, entry, title, onConnect }: Props) {
  const t = workspaceCatalog.useFeatureI18n();
  if (recommended.length === 0) return null;
  return (
    <>
      <h4>{t('access.recommended')}</h4>
      {recommended.map((r) => (
        <div key={r.connector} className="access-recommended" data-connector={r.connector} title={r.reason}>
          <ConnectorIcon connector={{ ...entry(r.connector), title: title(r.connector) }} size={22} />
          <span>{title(r.connector)}</span>
          {r.tier === 'core' && <span className="access-tag">{t('access.core')}</span>}
          <small className="access-muted">{r.reason}</small>
          <button
            type="button"
            className={r.tier === 'core' ? 'small-button accent' : 'small-button'}
            onClick={() => onConnect(r.connector)}
          >
            {t('access.connect')}
          </button>
        </div>
      ))}
    </>
  );
}
