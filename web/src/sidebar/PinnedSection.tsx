import type { SessionSummary } from '../api/sessions';
import { useI18n } from '../i18n/useI18n';
import { CompactRows, type RowMenus } from './CompactRows';

export function PinnedSection({ pinned, ...menus }: RowMenus & { pinned: SessionSummary[] }) {
  const { t } = useI18n();
  if (pinned.length === 0) return null;
  return (
    <section className="sidebar-section" data-testid="pinned">
      <div className="sidebar-heading">{t('sidebar.pinned')}</div>
      <CompactRows list={pinned} {...menus} />
    </section>
  );
}
