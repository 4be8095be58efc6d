import { integrationsCatalog } from '../i18n/feature/integrationsCatalog';
import { workspaceCatalog } from '../i18n/feature/workspaceCatalog';
import { useLocale } from '../i18n/useI18n';
import { connectorSummary } from '../integrations/connectorText';
import { ConnectorIcon } from '../shared/connectors/ConnectorBadge';
import type { CatalogEntry } from './accessText';

export interface SourceSearch {
  searching: boolean;
  query: string;
  setSearching: (on: boolean) => void;
  setQuery: (query: string) => void;
}

interface Props {
  search: SourceSearch;
  /** The sources not yet connected that match the query. */
  candidates: CatalogEntry[];
  title: (name: string) => string;
  onPick: (name: string) => void;
}

/** "Add a source": a search over the catalog's sources not yet connected; picking one connects it. */
export function AddSource({ search, candidates, title, onPick }: Props) {
  const t = workspaceCatalog.useFeatureI18n();
  const td = integrationsCatalog.useFeatureI18n();
  const locale = useLocale();
  const stop = () => {
    search.setSearching(false);
    search.setQuery('');
  };
  if (!search.searching)
    return (
      <button type="button" className="link-button" onClick={() => search.setSearching(true)}>
        {t('access.addSource')}
      </button>
    );
  return (
    <div className="access-search">
      <input
        autoFocus
        value={search.query}
        placeholder={t('access.search')}
        onChange={(e) => search.setQuery(e.target.value)}
        onKeyDown={(e) => {
          if (e.key === 'Escape') stop();
        }}
      />
      {candidates.length === 0 && <p className="access-muted">{t('access.noMatch')}</p>}
      {candidates.map((c) => (
        <button
          key={c.name}
          type="button"
          className="access-candidate"
          data-connector={c.name}
          onClick={() => {
            stop();
            onPick(c.name);
          }}
        >
          <ConnectorIcon connector={{ ...c, title: title(c.name) }} size={22} />
          <span>
            <strong>{title(c.name)}</strong>
            <small className="access-muted"> {connectorSummary({ ...c, title: title(c.name) }, locale, td)}</small>
          </span>
        </button>
      ))}
    </div>
  );
}
