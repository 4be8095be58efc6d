import { agentServerFailed } from '../api/agentServerCheck';
import type { HealthRecord } from '../api/settings';
import type { SessionSummary } from '../api/sessions';
import type { PersonaSummary } from '../api/personas';
import type { RecentWorkspace } from '../api/workspaces';
import { sessionTime, worksInProjectFolder } from '../shared/agents';

export interface HealthTiming {
  attempts: number;
  intervalMs: number;
}

export const HEALTH_TIMING: HealthTiming = { attempts: 41, intervalMs: 500 };

const sleep = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms));

/**
 * The health record once the server answers, or null after the last failed attempt, or at once
 * after a failed one when the shell says its agent server never started (no later try can answer).
 */
export async function waitForHealth(
  getHealth: () => Promise<HealthRecord>,
  timing: HealthTiming = HEALTH_TIMING,
  wait: (ms: number) => Promise<void> = sleep,
  neverAnswers: () => boolean = agentServerFailed,
): Promise<HealthRecord | null> {
  for (let attempt = 1; attempt <= timing.attempts; attempt++) {
    try {
      return (await getHealth()) ?? {};
    } catch {
      if (neverAnswers()) return null;
      if (attempt < timing.attempts) await wait(timing.intervalMs);
    }
  }
  return null;
}

export interface StartChoice {
  agent: string;
  sessionId: string;
  workspace: string | null;
  restoredSession: SessionSummary | null;
  folderChoice: boolean;
}

export interface StartDeps {
  getSessions: () => Promise<SessionSummary[]>;
  getRecentWorkspaces: () => Promise<RecentWorkspace[]>;
}

export function mostRecentSession(sessions: SessionSummary[]): SessionSummary | null {
  let best: SessionSummary | null = null;
  for (const s of sessions) {
    if (!s || typeof s.session_id !== 'string' || s.session_id.startsWith('__')) continue;
    if (!best || sessionTime(s.updated_at) > sessionTime(best.updated_at)) best = s;
  }
  return best;
}

/** Decides what the first screen opens on once the server has answered. */
export async function chooseStart(
  health: HealthRecord,
  current: { agent: string; sessionId: string },
  personas: PersonaSummary[] | null,
  deps: StartDeps,
): Promise<StartChoice> {
  const inFolder = worksInProjectFolder(current.agent, personas);
  const defaultWorkspace = typeof health.default_workspace === 'string' ? health.default_workspace : '';
  if (defaultWorkspace && inFolder) {
    return { ...current, workspace: defaultWorkspace, restoredSession: null, folderChoice: false };
  }

  const recent = await deps.getSessions().then(mostRecentSession, () => null);
  if (recent) {
    return {
      agent: recent.agent || current.agent,
      sessionId: recent.session_id,
      workspace: recent.workspace || null,
      restoredSession: recent,
      folderChoice: false,
    };
  }

  const folders = await deps.getRecentWorkspaces().catch(() => [] as RecentWorkspace[]);
  const entry = inFolder ? (folders.find((f) => f && f.exists) ?? folders[0]) : folders[0];
  if (entry && entry.path) {
    return { ...current, workspace: entry.path, restoredSession: null, folderChoice: false };
  }
  return { ...current, workspace: null, restoredSession: null, folderChoice: inFolder };
}
