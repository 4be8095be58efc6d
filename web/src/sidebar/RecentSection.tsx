import { useState } from 'react';
import { useI18n } from '../i18n/useI18n';
import { Icon } from '../shared/icons/Icon';
import { useMenuButton } from '../shared/menu/useMenuButton';
import { FilterMenu } from './FilterMenu';
import { FlatList } from './FlatList';
import { GroupedList, type GroupedListProps } from './GroupedList';
import { flatSessions, type Layout } from './sidebarModel';

interface Props extends GroupedListProps {
  layout: Layout;
  onLayout: (layout: Layout) => void;
}

/** The conversations, flat or grouped by agent and project, narrowed to the agents the filter keeps. */
export function RecentSection({ layout, onLayout, ...lists }: Props) {
  const { agents, sessions, sessionId, menuFor, setMenuFor, actions } = lists;
  const { t } = useI18n();
  const [filter, setFilter] = useState<Set<string>>(new Set());
  const filterMenu = useMenuButton();
  const shown = filter.size === 0 ? agents : agents.filter((a) => filter.has(a.id));
  return (
    <section className="sidebar-section">
      <div className="sidebar-heading recent-heading">
        <span>{t('sidebar.recent')}</span>
        <button
          type="button"
          className="filter-button"
          title={t('sidebar.groupFilter')}
          aria-label={t('sidebar.groupFilter')}
          {...filterMenu.button}
        >
          <Icon name="sliders" size={12} />
        </button>
        {filterMenu.open && (
          <FilterMenu
            layout={layout}
            onLayout={onLayout}
            agents={agents}
            filter={filter}
            onFilter={setFilter}
            trigger={filterMenu.trigger}
            onClose={filterMenu.close}
          />
        )}
      </div>
      {layout === 'grouped' ? (
        <GroupedList {...lists} agents={shown} />
      ) : (
        <FlatList
          list={flatSessions(sessions, filter)}
          sessionId={sessionId}
          menuFor={menuFor}
          setMenuFor={setMenuFor}
          actions={actions}
        />
      )}
    </section>
  );
}
