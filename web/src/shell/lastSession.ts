import type { SessionSummary } from '../api/sessions';
import type { RecentWorkspace } from '../api/workspaces';
import { sessionTime } from '../shared/agents';
import { readStored, writeStored } from '../shared/storage';

export const LAST_SESSION_KEY = 'fennimor:last-session-by-agent:v1';

interface Entry {
  sessionId: string;
  workspace: string;
  updatedAt: number;
}

function readEntries(): Record<string, Entry> {
  try {
    const value = JSON.parse(readStored(LAST_SESSION_KEY) ?? '{}');
    return value && typeof value === 'object' && !Array.isArray(value) ? value : {};
  } catch {
    return {};
  }
}

export function rememberLastSession(
  agent: string,
  sessionId: string,
  workspace: string | null,
  now = Date.now(),
): void {
  if (!agent || !sessionId) return;
  const entries = readEntries();
  entries[agent] = { sessionId, workspace: workspace ?? '', updatedAt: now };
  writeStored(LAST_SESSION_KEY, JSON.stringify(entries));
}

export interface FoundSession {
  sessionId: string;
  workspace: string;
  time: number;
}

export function lastSessionFor(agent: string, sessions: SessionSummary[]): FoundSession | null {
  const entry = readEntries()[agent];
  if (entry && typeof entry.sessionId === 'string' && entry.sessionId) {
    const listed = sessions.find((s) => s?.session_id === entry.sessionId && s.agent === agent);
    const storedWorkspace = typeof entry.workspace === 'string' ? entry.workspace : '';
    if (listed || storedWorkspace) {
      return {
        sessionId: entry.sessionId,
        workspace: listed?.workspace || storedWorkspace || '',
        time: listed ? sessionTime(listed.updated_at) : Number(entry.updatedAt) || 0,
      };
    }
  }
  let best: SessionSummary | null = null;
  for (const s of sessions) {
    if (!s || s.agent !== agent || typeof s.session_id !== 'string' || s.session_id.startsWith('__')) continue;
    if (!best || sessionTime(s.updated_at) > sessionTime(best.updated_at)) best = s;
  }
  return best
    ? { sessionId: best.session_id, workspace: best.workspace ?? '', time: sessionTime(best.updated_at) }
    : null;
}

export function pickWorkspace(current: string | null, projects: RecentWorkspace[]): string {
  if (current) return current;
  const existing = projects.find((p) => p?.exists);
  return existing?.path ?? projects[0]?.path ?? '';
}
