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
import type { ScreenCache } from './screenCache';
import { preloadConversation } from '../shell/lazyConversation';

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

export function useBoot(cache: ScreenCache | null = null, timing: HealthTiming = HEALTH_TIMING) {
  const [state, setState] = useState<BootState>(() => initialBootState(cache));
  const started = useRef(false);
  // The start-up sequence decides from a new conversation of the main agent, never from the
  // picture of the last window, which the server has not confirmed.
  const initial = useRef<{ agent: string; sessionId: string } | null>(null);
  initial.current ??= cache?.open
    ? { agent: MAIN_AGENT, sessionId: newSessionId() }
    : { agent: state.agent, sessionId: state.sessionId };
  const patch = useCallback((changes: Partial<BootState>) => setState((s) => ({ ...s, ...changes })), []);

  useEffect(() => {
    if (started.current) return;
    started.current = true;

    // A list that arrived while the server was already answering is as fresh as a second fetch
    // would be; the restore reuses it instead of waiting for another round trip.
    let serverWasDown = false;
    let listConfirmed = false;
    const firstSessions = getSessions().then(
      (sessions) => {
        listConfirmed = true;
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
      () => {
        patch({ personas: null });
        return null;
      },
    );
    const checkHealth = () =>
      getHealth().catch((error) => {
        serverWasDown = true;
        throw error;
      });

    const start = initial.current!;
    (async () => {
      const health: HealthRecord | null = await waitForHealth(checkHealth, timing);
      if (!health) {
        // Nothing the server never confirmed stays: a new conversation, the list only if it came.
        patch({
          booting: false,
          gaveUp: true,
          folderChoice: true,
          agent: start.agent,
          sessionId: start.sessionId,
          workspace: null,
          ...(listConfirmed ? {} : { sessions: [] }),
        });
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
        if (!early) patch({ sessions: listed });
        return listed;
      };
      const choice = await chooseStart(health, start, await personas, {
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
      // The settings are read again beside the restored history rather than after it, and the
      // conversation's own parts arrive meanwhile, so that its first frame is whole.
      const settingsRead = getSettings().catch(() => null);
      const partsRead = preloadConversation();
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
      const [settings] = await Promise.all([settingsRead, partsRead]);
      patch({ ...(settings ? { settings } : {}), booting: false });
    })();
  }, [patch, timing]);

  return [state, patch] as const;
}
