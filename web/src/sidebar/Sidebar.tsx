import { useState } from 'react';
import type { SessionSummary } from '../api/sessions';
import type { View } from '../app/view';
import type { SidebarPicture } from '../app/screenCache';
import type { Updater } from '../settings/useUpdater';
import { MARK_URL } from '../assets/brandAssets';
import { DRAG_REGION_ATTRIBUTE } from '../app/TitleBarOverlay';
import { noticesCatalog } from '../i18n/feature/noticesCatalog';
import { conversationCatalog } from '../i18n/feature/conversationCatalog';
import { useI18n } from '../i18n/useI18n';
import { Icon } from '../shared/icons/Icon';
import { agentIcon, agentLabel } from '../shell/agentLabel';
import { personasFlagOn } from '../shell/storage';
import { FilterMenu } from './FilterMenu';
import { FlatList } from './FlatList';
import { GroupedList } from './GroupedList';
import { SessionRow } from './SessionRow';
import { SidebarFooter } from './SidebarFooter';
import { agentList, flatSessions, pinnedSessions, totalAttention } from './sidebarModel';
import type { SessionActions, ShowView } from './types';
import { useSidebarData } from './useSidebarData';
import './sidebar.css';
import { keyHint } from '../boot/keys';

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
  const tb = conversationCatalog.useFeatureI18n();
  const mainLabel = noticesCatalog.translate(locale, 'persona.fennimor');
  const attention = totalAttention(p.sessions);
  const data = useSidebarData(attention, p.live, p.picture);
  const [filter, setFilter] = useState<Set<string>>(new Set());
  const [filterOpen, setFilterOpen] = useState(false);
  const [startMenu, setStartMenu] = useState(false);
  const [menuFor, setMenuFor] = useState<string | null>(null);

  const allAgents = agentList(data.personas, p.sessions, p.surfaces, mainLabel, new Set());
  const agents = filter.size === 0 ? allAgents : allAgents.filter((a) => filter.has(a.id));
  const enabled = (data.personas ?? []).filter((x) => x.enabled);
  const chevron = !(data.personas && enabled.length <= 1);
  const newTarget = data.personas && enabled.length <= 1 ? (enabled[0]?.id ?? p.agent) : p.agent;
  const pinned = pinnedSessions(p.sessions);
  const actions: SessionActions = p;

  return (
    <nav className="sidebar" data-testid="sidebar">
      <div className="sidebar-brand" {...{ [DRAG_REGION_ATTRIBUTE]: '' }}>
        <button
          type="button"
          className="icon-button"
          title={keyHint(tb(p.collapsed ? 'navigation.dockSidebarShortcut' : 'navigation.collapseSidebarShortcut'))}
          aria-label={tb(p.collapsed ? 'navigation.dockSidebar' : 'navigation.collapseSidebar')}
          data-testid="collapse-sidebar"
          onClick={p.onToggleCollapsed}
        >
          <Icon name="sidebar" />
        </button>
        <img src={MARK_URL} width={20} height={20} alt="" />
        <span className="brand-wordmark">{t('brand.localName')}</span>
      </div>
      <div className="new-session-split">
        <button type="button" className="sidebar-new" onClick={() => p.onNewSession(newTarget)}>
          <Icon name="plus" />
          {t('sidebar.newSession')}
        </button>
        {chevron && (
          <button
            type="button"
            className="sidebar-new-chevron"
            title={t('sidebar.choosePersona')}
            onClick={() => setStartMenu((o) => !o)}
          >
            <Icon name="chevronDown" size={14} />
          </button>
        )}
        {startMenu && (
          <div className="start-menu" role="menu">
            <div className="menu-heading">{t('sidebar.startAs')}</div>
            {enabled.map((persona) => {
              const icon = agentIcon(persona);
              return (
                <button
                  key={persona.id}
                  type="button"
                  role="menuitem"
                  onClick={() => {
                    setStartMenu(false);
                    p.onNewSession(persona.id);
                  }}
                >
                  {/^[\x00-\x7f]*$/.test(icon) ? <Icon name={icon} /> : <span>{icon}</span>}
                  <span>{agentLabel(persona.name, persona.id, mainLabel)}</span>
                  {persona.tagline && <span className="muted">{persona.tagline}</span>}
                </button>
              );
            })}
            {personasFlagOn() && (
              <button type="button" role="menuitem" onClick={() => p.onShowView('settings', 'personas')}>
                {t('sidebar.managePersonas')}
              </button>
            )}
          </div>
        )}
      </div>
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
        {pinned.length > 0 && (
          <section className="sidebar-section" data-testid="pinned">
            <div className="sidebar-heading">{t('sidebar.pinned')}</div>
            <ul className="session-list">
              {pinned.map((s) => (
                <SessionRow
                  key={s.session_id}
                  session={s}
                  compact
                  current={s.session_id === p.sessionId}
                  menuOpen={menuFor === s.session_id}
                  setMenuOpen={setMenuFor}
                  actions={actions}
                />
              ))}
            </ul>
          </section>
        )}
        {data.automations.length > 0 && (
          <section className="sidebar-section" data-testid="scheduled">
            <div className="sidebar-heading">{t('sidebar.scheduled')}</div>
            {data.automations.map((a) => (
              <button
                key={a.id}
                type="button"
                className="automation-row"
                onClick={() => p.onShowView('scheduled', a.id)}
              >
                <span className="row-title">{a.title}</span>
                <span className="muted">{a.schedule}</span>
                {a.unseen_runs > 0 && (
                  <span
                    className="attention-badge"
                    title={tb(a.unseen_failed ? 'sidebar.newRunsFailed' : 'sidebar.newRuns', { count: a.unseen_runs })}
                  >
                    {a.unseen_runs}
                  </span>
                )}
              </button>
            ))}
          </section>
        )}
        <section className="sidebar-section">
          <div className="sidebar-heading recent-heading">
            <span>{t('sidebar.recent')}</span>
            <button
              type="button"
              className="filter-button"
              title={t('sidebar.groupFilter')}
              aria-label={t('sidebar.groupFilter')}
              onClick={() => setFilterOpen((o) => !o)}
            >
              <Icon name="sliders" size={12} />
            </button>
            {filterOpen && (
              <FilterMenu
                layout={data.layout}
                onLayout={data.setLayout}
                agents={allAgents}
                filter={filter}
                onFilter={setFilter}
                onClose={() => setFilterOpen(false)}
              />
            )}
          </div>
          {data.layout === 'grouped' ? (
            <GroupedList
              agents={agents}
              sessions={p.sessions}
              agent={p.agent}
              workspace={p.workspace}
              sessionId={p.sessionId}
              peek={data.peek}
              menuFor={menuFor}
              setMenuFor={setMenuFor}
              actions={actions}
              onNewProject={(a) => p.onNewProject(a)}
            />
          ) : (
            <FlatList
              list={flatSessions(p.sessions, filter)}
              sessionId={p.sessionId}
              menuFor={menuFor}
              setMenuFor={setMenuFor}
              actions={actions}
            />
          )}
        </section>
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
