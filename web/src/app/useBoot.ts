import { useCallback, useEffect, useRef, useState } from 'react';
import { getHealth, getSettings, type HealthRecord } from '../api/settings';
import { getSessionMessages, getSessions, type SessionSummary } from '../api/sessions';
import { getRecentWorkspaces, type RecentWorkspace } from '../api/workspaces';
import { getPersonas, type PersonaSummary } from '../api/personas';
import { isDesktopShell } from '../boot/platform';
import { chooseStart, HEALTH_TIMING, waitForHealth, type HealthTiming } from './bootSequence';
import { MAIN_AGENT } from './agents';
import { newSessionId } from './newSessionId';
import { lastSessionFor } from '../shell/lastSession';
import { loadMarkdown } from '../shared/markdown/MarkdownView';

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

export function initialBootState(): BootState {
  return {
    booting: true,
    restoring: false,
    gaveUp: false,
    agent: MAIN_AGENT,
    sessionId: newSessionId(),
    workspace: null,
    model: DEFAULT_MODEL,
    history: [],
    folderChoice: false,
    onboarding: false,
    sessions: [],
    projects: [],
    personas: null,
    settings: null,
  };
}

export function useBoot(timing: HealthTiming = HEALTH_TIMING) {
  const [state, setState] = useState<BootState>(initialBootState);
  const started = useRef(false);
  // The start-up sequence reads the state it began with, whatever it becomes meanwhile.
  const initial = useRef(state).current;
  const patch = useCallback((changes: Partial<BootState>) => setState((s) => ({ ...s, ...changes })), []);

  useEffect(() => {
    if (started.current) return;
    started.current = true;

    // A list that arrived while the server was already answering is as fresh as a second fetch
    // would be; the restore reuses it instead of waiting for another round trip.
    let serverWasDown = false;
    const firstSessions = getSessions().then(
      (sessions) => {
        patch({ sessions });
        return sessions;
      },
      () => null,
    );
    getRecentWorkspaces().then(
      (projects) => patch({ projects }),
      () => undefined,
    );
    getSettings().then(
      (settings) => patch({ settings }),
      () => undefined,
    );
    const personas = getPersonas().then(
      (list) => {
        patch({ personas: list });
        return list;
      },
      () => null,
    );
    const checkHealth = () =>
      getHealth().catch((error) => {
        serverWasDown = true;
        throw error;
      });

    (async () => {
      const health: HealthRecord | null = await waitForHealth(checkHealth, timing);
      if (!health) {
        patch({ booting: false, gaveUp: true, folderChoice: true });
        return;
      }
      if (typeof health.model === 'string' && health.model) patch({ model: health.model });
      if (isDesktopShell()) {
        getSettings().then(
          (s) => s && s.onboarded === false && patch({ onboarding: true }),
          () => undefined,
        );
      }
      // The list chooseStart reads also serves to find the session last open in the restored agent.
      let listed: SessionSummary[] = [];
      const readSessions = async () => {
        const early = serverWasDown ? null : await firstSessions;
        listed = early ?? (await getSessions());
        return listed;
      };
      const choice = await chooseStart(health, initial, await personas, {
        getSessions: readSessions,
        getRecentWorkspaces,
      });
      if (choice.restoredSession) {
        const remembered = lastSessionFor(choice.agent, listed);
        if (remembered && listed.some((s) => s.session_id === remembered.sessionId)) {
          choice.sessionId = remembered.sessionId;
          choice.workspace = remembered.workspace || null;
        }
      }
      // The settings are read again beside the restored history rather than after it.
      const settingsRead = getSettings().catch(() => null);
      let history: any[] = [];
      if (choice.restoredSession) {
        patch({ restoring: true });
        // The restored messages are drawn as markdown from the first frame; a pipeline that cannot
        // be fetched leaves them as plain text.
        const markdownRead = loadMarkdown().catch(() => undefined);
        history = await getSessionMessages(choice.sessionId).catch(() => []);
        if (history.length > 0) await markdownRead;
      }
      patch({
        agent: choice.agent,
        sessionId: choice.sessionId,
        workspace: choice.workspace,
        folderChoice: choice.folderChoice,
        history,
      });
      const settings = await settingsRead;
      patch({ ...(settings ? { settings } : {}), booting: false });
    })();
  }, [patch, timing, initial]);

  return [state, patch] as const;
}
