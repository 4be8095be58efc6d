import { useEffect, useState } from 'react';
import type { SessionSummary } from '../api/sessions';
import { useI18n } from '../i18n/useI18n';
import { Icon } from '../shared/icons/Icon';
import { baseName } from '../shared/baseName';
import { AttentionBadge, LivenessDot } from './Marks';
import { SessionRow } from './SessionRow';
import { ShowMore } from './ShowMore';
import {
  activeSessions,
  agentLiveness,
  archivedSessions,
  attentionOf,
  projectsOf,
  type AgentEntry,
} from './sidebarModel';
import type { SessionActions } from './types';

interface Props {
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

export function GroupedList(p: Props) {
  const { t } = useI18n();
  const [expanded, setExpanded] = useState(p.agent);
  const [showAll, setShowAll] = useState<Set<string>>(new Set());
  const [showArchived, setShowArchived] = useState(false);
  useEffect(() => setExpanded(p.agent), [p.agent]);
  const row = (s: SessionSummary, showTime = false) => (
    <SessionRow
      key={s.session_id}
      session={s}
      current={s.session_id === p.sessionId}
      showTime={showTime}
      menuOpen={p.menuFor === s.session_id}
      setMenuOpen={p.setMenuFor}
      actions={p.actions}
    />
  );
  const peeked = (key: string, list: SessionSummary[], showTime = false) => {
    const all = showAll.has(key);
    return (
      <>
        <ul className="session-list">{(all ? list : list.slice(0, p.peek)).map((s) => row(s, showTime))}</ul>
        {!all && list.length > p.peek && (
          <ShowMore rest={list.length - p.peek} onClick={() => setShowAll((set) => new Set(set).add(key))} />
        )}
      </>
    );
  };
  return (
    <div className="grouped-list" data-testid="grouped-list">
      {p.agents.map((entry) => {
        const open = expanded === entry.id;
        const archived = archivedSessions(p.sessions, entry.id);
        return (
          <div key={entry.id} className="agent-group" data-agent={entry.id}>
            <button
              type="button"
              className="agent-row"
              aria-expanded={open}
              onClick={() => setExpanded(open ? '' : entry.id)}
            >
              <span className={entry.id === p.agent ? 'agent-label current' : 'agent-label'}>{entry.label}</span>
              <LivenessDot liveness={agentLiveness(p.sessions, entry.id)} />
              <AttentionBadge count={attentionOf(p.sessions, entry.id)} />
              <span className="chevron">›</span>
            </button>
            {open && (
              <div className="agent-body">
                {entry.persona?.family === 'code' ? (
                  <ProjectLists {...p} entry={entry} peeked={peeked} />
                ) : (
                  <AgentSessions list={activeSessions(p.sessions, entry.id)} id={entry.id} peeked={peeked} />
                )}
                {archived.length > 0 && (
                  <>
                    <button type="button" className="archived-toggle" onClick={() => setShowArchived((v) => !v)}>
                      {t('sidebar.archived')} ({archived.length})
                    </button>
                    {showArchived && <ul className="session-list archived">{archived.map((s) => row(s))}</ul>}
                  </>
                )}
              </div>
            )}
          </div>
        );
      })}
    </div>
  );
}

type Peeked = (key: string, list: SessionSummary[], showTime?: boolean) => JSX.Element;

function AgentSessions({ list, id, peeked }: { list: SessionSummary[]; id: string; peeked: Peeked }) {
  const { t } = useI18n();
  if (list.length === 0) return <div className="sidebar-empty muted">{t('sidebar.noConversations')}</div>;
  return peeked(`agent:${id}`, list);
}

function ProjectLists(p: Props & { entry: AgentEntry; peeked: Peeked }) {
  const { t } = useI18n();
  const active = activeSessions(p.sessions, p.entry.id);
  const projects = projectsOf(active, p.workspace, p.entry.id === p.agent);
  const initiallyOpen = projects.includes(p.workspace ?? '') ? p.workspace : projects[0];
  const [flipped, setFlipped] = useState<Set<string>>(new Set());
  const isOpen = (path: string) => (path === initiallyOpen) !== flipped.has(path);
  return (
    <div className="projects">
      <div className="projects-head">
        <span>Projects</span>
        <button type="button" onClick={() => p.onNewProject(p.entry.id)}>
          New project
        </button>
      </div>
      {projects.length === 0 && (
        <div className="sidebar-empty muted">No projects yet — start one with the + above.</div>
      )}
      {projects.map((path) => {
        const list = active.filter((s) => s.workspace === path);
        return (
          <div key={path} className="project">
            <button
              type="button"
              className="project-row"
              title={path}
              onClick={() =>
                setFlipped((set) =>
                  set.has(path) ? new Set([...set].filter((x) => x !== path)) : new Set(set).add(path),
                )
              }
            >
              <Icon name="folder" size={14} />
              <span>{baseName(path)}</span>
              <span className="chevron">›</span>
            </button>
            {isOpen(path) &&
              (list.length === 0 ? (
                <div className="sidebar-empty muted">{t('sidebar.noProjectConversations')}</div>
              ) : (
                p.peeked(`project:${path}`, list, true)
              ))}
          </div>
        );
      })}
    </div>
  );
}
