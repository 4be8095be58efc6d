import { useCallback } from 'react';
import { getInbox } from '../../api/inbox';
import { getSessions, getUnattended } from '../../api/sessions';
import { getSettings } from '../../api/settings';
import { getRecentWorkspaces } from '../../api/workspaces';
import type { InboxItem } from '../../cards/types';
import type { ActionInputs } from './actionInputs';

/** What the window reloads from the agent server: the conversations and projects, the settings record, the inbox. */
export function useServerReloads({ dispatch, patch, boot }: Pick<ActionInputs, 'dispatch' | 'patch' | 'boot'>) {
  const { sessionId } = boot;
  const refreshSessions = useCallback(() => {
    getSessions().then(
      (sessions) => patch({ sessions }),
      () => patch({ sessions: [] }),
    );
    getRecentWorkspaces().then(
      (projects) => patch({ projects }),
      () => patch({ projects: [] }),
    );
  }, [patch]);
  const refreshSettings = useCallback(() => {
    getSettings().then(
      (record) => dispatch({ type: 'settings/read', record }),
      () => undefined,
    );
  }, [dispatch]);
  const reloadInbox = useCallback(() => {
    getInbox(sessionId, 'pending').then(
      (items) => dispatch({ type: 'inbox/pending', items: items as InboxItem[] }),
      () => dispatch({ type: 'inbox/pending', items: [] }),
    );
    getUnattended(sessionId).then(
      (value) => dispatch({ type: 'unattended/set', value }),
      () => dispatch({ type: 'unattended/set', value: false }),
    );
  }, [sessionId, dispatch]);
  return { refreshSessions, refreshSettings, reloadInbox };
}
