import { useState } from 'react';
import type { SessionSummary } from '../api/sessions';
import { useI18n } from '../i18n/useI18n';
import { CompactRows, type RowMenus } from './CompactRows';
import { FLAT_PEEK } from './sidebarModel';

interface Props extends RowMenus {
  list: SessionSummary[];
}

export function FlatList({ list, ...menus }: Props) {
  const { t } = useI18n();
  const [all, setAll] = useState(false);
  if (list.length === 0) return <div className="sidebar-empty muted">{t('sidebar.noConversations')}</div>;
  return (
    <div className="flat-list" data-testid="flat-list">
      <CompactRows list={all ? list : list.slice(0, FLAT_PEEK)} {...menus} />
      {list.length > FLAT_PEEK && (
        <button type="button" className="show-more" onClick={() => setAll((a) => !a)}>
          {all ? t('sidebar.showLess') : t('sidebar.showMoreCount', { count: list.length - FLAT_PEEK })}
        </button>
      )}
    </div>
  );
}
