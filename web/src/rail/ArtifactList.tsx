import { useLocale } from '../i18n/useI18n';
import { workspaceCatalog } from '../i18n/feature/workspaceCatalog';
import { Icon } from '../shared/icons/Icon';
import { formatSize, formatTime } from '../viewer/artifactFormat';
import type { ArtifactEntry } from '../viewer/artifactTypes';

export const MAX_LISTED = 16;

const ICON_BY_KIND: Record<string, string> = {
  image: 'image',
  html: 'code',
  code: 'code',
  csv: 'table',
  sheet: 'table',
};

export function ArtifactList({ list, onOpen }: { list: ArtifactEntry[]; onOpen: (entry: ArtifactEntry) => void }) {
  const t = workspaceCatalog.useFeatureI18n();
  const locale = useLocale();
  if (list.length === 0) return <p className="muted">{t('rail.noFiles')}</p>;
  return (
    <ul className="rail-artifacts" data-testid="rail-artifacts">
      {list.slice(0, MAX_LISTED).map((entry) => (
        <li key={entry.path}>
          <button type="button" className="rail-artifact" onClick={() => onOpen(entry)}>
            <Icon name={ICON_BY_KIND[entry.kind] ?? 'file'} size={16} />
            <span className="rail-artifact-text">
              <span className="rail-artifact-name">{entry.name}</span>
              <span className="muted rail-artifact-meta">
                {[formatSize(entry.size), formatTime(entry.modified_at, locale)].filter(Boolean).join(' · ')}
              </span>
            </span>
            <span className="rail-artifact-open">{t('rail.open')}</span>
          </button>
        </li>
      ))}
    </ul>
  );
}
