import type { PersonaSummary } from '../api/personas';
import type { SessionSummary } from '../api/sessions';
import type { RecentWorkspace } from '../api/workspaces';
import { MAIN_AGENT } from '../shared/agents';
import { newSessionId } from '../shell/newSessionId';
import type { ScreenCache } from '../shell/screenCache';

export const DEFAULT_MODEL = 'gpt-5.6-sol';

export interface BootState {
  booting: boolean;
  restoring: boolean;
  gaveUp: boolean;
  agent: string;
  sessionId: string;
  workspace: string | null;
  model: string;
  history: any[];
  folderChoice: boolean;
  onboarding: boolean;
  sessions: SessionSummary[];
  projects: RecentWorkspace[];
  personas: PersonaSummary[] | null;
  settings: Record<string, any> | null;
}

/**
 * The state the window starts in: what the last window showed when there is a picture of it, else
 * a new conversation of the main agent. Either way only drawn until the agent server has answered.
 */
export function initialBootState(cache: ScreenCache | null = null): BootState {
  return {
    booting: true,
    restoring: false,
    gaveUp: false,
    agent: cache?.open?.agent ?? MAIN_AGENT,
    sessionId: cache?.open?.sessionId ?? newSessionId(),
    workspace: cache?.open?.workspace ?? null,
    model: DEFAULT_MODEL,
    history: [],
    folderChoice: false,
    onboarding: false,
    sessions: cache?.sessions ?? [],
    projects: [],
    personas: cache?.sidebar.personas ?? null,
    settings: null,
  };
}
