import { useState } from 'react';
import type { SessionSummary } from '../api/sessions';
import type { View } from '../shell/view';
import type { SidebarPicture } from '../shell/screenCache';
import type { Updater } from '../settings/useUpdater';
import { noticesCatalog } from '../i18n/feature/noticesCatalog';
import { useI18n } from '../i18n/useI18n';
import { Icon } from '../shared/icons/Icon';
import { AutomationRows } from './AutomationRows';
import { NewSessionButton } from './NewSessionButton';
import { PinnedSection } from './PinnedSection';
import { RecentSection } from './RecentSection';
import { SidebarBrand } from './SidebarBrand';
import { SidebarFooter } from './SidebarFooter';
import { agentList, pinnedSessions, totalAttention } from './sidebarModel';
import type { SessionActions, ShowView } from './types';
import { useSidebarData } from './useSidebarData';
import './sidebar.css';

interface Props extends SessionActions {
  agent: string;
  workspace: string | null;
  sessionId: string;
  surfaces: Record<string, boolean>;
  sessions: SessionSummary[];
  collapsed: boolean;
  view: View;
  /** The agent server has answered: the sidebar loads what it shows itself. */
  live: boolean;
  /** What it showed in the last window, drawn until then. */
  picture?: SidebarPicture;
  updater: Updater;
  onToggleCollapsed: () => void;
  onNewSession: (agent?: string) => void;
  onNewProject: (agent?: string) => void;
  onSearch: () => void;
  onShowView: ShowView;
}

export function Sidebar(p: Props) {
  const { t, locale } = useI18n();
  const mainLabel = noticesCatalog.translate(locale, 'persona.fennimor');
  const attention = totalAttention(p.sessions);
  const data = useSidebarData(attention, p.live, p.picture);
  // One row menu open at a time, across the pinned and the recent lists.
  const [menuFor, setMenuFor] = useState<string | null>(null);
  const rows = { sessionId: p.sessionId, menuFor, setMenuFor, actions: p as SessionActions };

  return (
    <nav className="sidebar" data-testid="sidebar">
      <SidebarBrand collapsed={p.collapsed} onToggleCollapsed={p.onToggleCollapsed} />
      <NewSessionButton
        personas={data.personas}
        agent={p.agent}
        mainLabel={mainLabel}
        onNewSession={p.onNewSession}
        onShowView={p.onShowView}
      />
      <button type="button" className="sidebar-nav" data-testid="sidebar-search" onClick={p.onSearch}>
        <Icon name="search" />
        {t('sidebar.search')}
      </button>
      <button
        type="button"
        className={p.view === 'scheduled' ? 'sidebar-nav current' : 'sidebar-nav'}
        onClick={() => p.onShowView('scheduled')}
      >
        <Icon name="clock" />
        {t('sidebar.automations')}
      </button>
      <div className="sidebar-lists">
        <PinnedSection pinned={pinnedSessions(p.sessions)} {...rows} />
        <AutomationRows automations={data.automations} onShowView={p.onShowView} />
        <RecentSection
          layout={data.layout}
          onLayout={data.setLayout}
          agents={agentList(data.personas, p.sessions, p.surfaces, mainLabel, new Set())}
          sessions={p.sessions}
          agent={p.agent}
          workspace={p.workspace}
          peek={data.peek}
          onNewProject={p.onNewProject}
          {...rows}
        />
      </div>
      <SidebarFooter
        view={p.view}
        attention={attention}
        inboxUnlocked={data.inboxUnlocked}
        updater={p.updater}
        onShowView={p.onShowView}
      />
    </nav>
  );
}
