import type { PersonaSummary } from '../api/personas';
import type { SessionSummary } from '../api/sessions';
import { MAIN_AGENT } from '../shared/agents';
import { agentLabel } from '../shared/agentLabel';

export type Liveness = 'working' | 'sleeping' | null;
export type Layout = 'grouped' | 'flat';

export const FLAT_PEEK = 4;
export const DEFAULT_PEEK = 5;

export const isListed = (s: SessionSummary) =>
  Boolean(s) && typeof s.session_id === 'string' && !s.session_id.startsWith('__');
export const agentOf = (s: SessionSummary) => s.agent || MAIN_AGENT;

export function listedSessions(sessions: SessionSummary[]): SessionSummary[] {
  return sessions.filter(isListed);
}

export function attentionOf(sessions: SessionSummary[], agent: string): number {
  return listedSessions(sessions)
    .filter((s) => agentOf(s) === agent && !s.archived)
    .reduce((sum, s) => sum + (typeof s.attention === 'number' && s.attention > 0 ? s.attention : 0), 0);
}

export function totalAttention(sessions: SessionSummary[]): number {
  return listedSessions(sessions)
    .filter((s) => !s.archived)
    .reduce((sum, s) => sum + (typeof s.attention === 'number' && s.attention > 0 ? s.attention : 0), 0);
}

export function livenessOf(sessions: SessionSummary[]): Liveness {
  if (sessions.some((s) => s.liveness === 'working')) return 'working';
  return sessions.some((s) => s.liveness === 'sleeping') ? 'sleeping' : null;
}

export function agentLiveness(sessions: SessionSummary[], agent: string): Liveness {
  return livenessOf(listedSessions(sessions).filter((s) => agentOf(s) === agent && !s.archived));
}

export interface AgentEntry {
  id: string;
  label: string;
  persona?: PersonaSummary;
}

export function agentList(
  personas: PersonaSummary[] | null,
  sessions: SessionSummary[],
  surfaces: Record<string, boolean>,
  mainLabel: string,
  filter: ReadonlySet<string>,
): AgentEntry[] {
  let entries: AgentEntry[];
  if (personas) {
    const owners = new Set(
      listedSessions(sessions)
        .filter((s) => !s.archived)
        .map(agentOf),
    );
    const qualifying = personas.filter((p) => (p.enabled && p.surfaced) || owners.has(p.id));
    const ordered = [...qualifying.filter((p) => p.default), ...qualifying.filter((p) => !p.default)];
    entries = ordered.map((p) => ({ id: p.id, label: agentLabel(p.name, p.id, mainLabel), persona: p }));
  } else {
    entries = [{ id: MAIN_AGENT, label: mainLabel }];
    if (surfaces.chat) entries.push({ id: 'chat', label: 'Chat' });
    if (surfaces.code) entries.push({ id: 'code', label: 'Code' });
  }
  return filter.size === 0 ? entries : entries.filter((e) => filter.has(e.id));
}

const newestFirst = (a: SessionSummary, b: SessionSummary) =>
  String(b.updated_at ?? '').localeCompare(String(a.updated_at ?? ''));

export function flatSessions(sessions: SessionSummary[], filter: ReadonlySet<string>): SessionSummary[] {
  return listedSessions(sessions)
    .filter((s) => !s.pinned && !s.archived && (filter.size === 0 || filter.has(agentOf(s))))
    .sort(newestFirst);
}

export function pinnedSessions(sessions: SessionSummary[]): SessionSummary[] {
  return listedSessions(sessions).filter((s) => s.pinned && !s.archived);
}

export function activeSessions(sessions: SessionSummary[], agent: string): SessionSummary[] {
  return listedSessions(sessions).filter((s) => agentOf(s) === agent && !s.archived && !s.pinned);
}

export function archivedSessions(sessions: SessionSummary[], agent: string): SessionSummary[] {
  return listedSessions(sessions).filter((s) => agentOf(s) === agent && s.archived);
}

/** The current workspace first (when it is this agent's), then each other workspace of its active sessions. */
export function projectsOf(
  active: SessionSummary[],
  currentWorkspace: string | null,
  isCurrentAgent: boolean,
): string[] {
  const out: string[] = [];
  if (isCurrentAgent && currentWorkspace) out.push(currentWorkspace);
  for (const s of active) if (s.workspace && !out.includes(s.workspace)) out.push(s.workspace);
  return out;
}

export const attentionText = (count: number) => (count > 99 ? '99+' : String(count));
