import { useState } from 'react';
import type { SessionSummary } from '../api/sessions';
import { useI18n } from '../i18n/useI18n';
import { Icon } from '../shared/icons/Icon';
import { useMenuButton } from '../shared/menu/useMenuButton';
import { FilterMenu } from './FilterMenu';
import { FlatList } from './FlatList';
import { GroupedList } from './GroupedList';
import { flatSessions, type AgentEntry, type Layout } from './sidebarModel';
import type { SessionActions } from './types';

interface Props {
  layout: Layout;
  onLayout: (layout: Layout) => void;
  /** Every agent the list can show, before the filter. */
  agents: AgentEntry[];
  sessions: SessionSummary[];
  agent: string;
  workspace: string | null;
  sessionId: string;
  peek: number;
  menuFor: string | null;
  setMenuFor: (id: string | null) => void;
  actions: SessionActions;
  onNewProject: (agent: string) => void;
}

/** The conversations, flat or grouped by agent and project, narrowed to the agents the filter keeps. */
export function RecentSection({ layout, onLayout, agents, sessions, menuFor, setMenuFor, actions, ...p }: Props) {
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
        <GroupedList
          agents={shown}
          sessions={sessions}
          agent={p.agent}
          workspace={p.workspace}
          sessionId={p.sessionId}
          peek={p.peek}
          menuFor={menuFor}
          setMenuFor={setMenuFor}
          actions={actions}
          onNewProject={p.onNewProject}
        />
      ) : (
        <FlatList
          list={flatSessions(sessions, filter)}
          sessionId={p.sessionId}
          menuFor={menuFor}
          setMenuFor={setMenuFor}
          actions={actions}
        />
      )}
    </section>
  );
}
