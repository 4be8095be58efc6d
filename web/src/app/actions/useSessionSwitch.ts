import { useRef } from 'react';
import { getSessionMessages } from '../../api/sessions';
import { worksInProjectFolder } from '../../shared/agents';
import { newSessionId } from '../../shell/newSessionId';
import { emptyConversation } from '../../transcript/conversationState';
import { historyToItems } from '../../transcript/historyToItems';
import { usageFromHistory } from '../../transcript/usage';
import type { BootState } from '../bootState';
import type { ActionInputs } from './actionInputs';

/**
 * Which conversation the window shows: a new one, an existing one (its history loaded, a late
 * answer for one left behind dropped), a new project, or a folder chosen for it.
 */
export function useSessionSwitch(
  { dispatch, boot, patch, conversation, locale }: ActionInputs,
  refreshSessions: () => void,
) {
  const historyToken = useRef(0);
  const { agent, workspace, personas } = boot;

  const clearConversation = () => conversation.commit(emptyConversation());
  const loadHistory = (id: string) => {
    const token = ++historyToken.current;
    getSessionMessages(id).then(
      (history) => {
        if (token !== historyToken.current) return;
        conversation.update((s) => ({
          ...s,
          items: historyToItems(history, locale),
          usage: usageFromHistory(history),
        }));
      },
      () => {
        if (token === historyToken.current)
          conversation.update((s) => ({ ...s, items: [], usage: emptyConversation().usage }));
      },
    );
  };
  const startFresh = () => {
    historyToken.current++;
    clearConversation();
    patch({ sessionId: newSessionId() });
  };

  const newSession = (nextAgent?: string) => {
    dispatch({ type: 'view/show', view: 'session' });
    historyToken.current++;
    clearConversation();
    const target = nextAgent || agent;
    const targetInFolder = worksInProjectFolder(target, personas);
    const changes: Partial<BootState> = { sessionId: newSessionId() };
    if (target !== agent) {
      changes.agent = target;
      if (targetInFolder) {
        changes.workspace = null;
        dispatch({ type: 'folder/branch', branch: null });
      }
      changes.folderChoice = targetInFolder;
    }
    if (!targetInFolder) changes.workspace = null;
    patch(changes);
    dispatch({ type: 'follow/bump' });
  };
  const openSession = (id: string, nextWorkspace?: string | null, nextAgent?: string) => {
    dispatch({ type: 'view/show', view: 'session' });
    conversation.update((s) => ({ ...emptyConversation(), items: s.items, usage: s.usage }));
    const target = nextAgent || agent;
    const changes: Partial<BootState> = { sessionId: id, agent: target };
    if (!worksInProjectFolder(target, personas)) changes.folderChoice = false;
    if (nextWorkspace && nextWorkspace !== workspace) {
      changes.workspace = nextWorkspace;
      dispatch({ type: 'folder/branch', branch: null });
    }
    patch(changes);
    loadHistory(id);
    dispatch({ type: 'follow/bump' });
  };
  const newProjectFor = (nextAgent?: string) => {
    dispatch({ type: 'folder/newProject' });
    historyToken.current++;
    clearConversation();
    patch({
      ...(nextAgent ? { agent: nextAgent } : {}),
      workspace: null,
      sessionId: newSessionId(),
      folderChoice: true,
    });
  };
  const cancelFolder = () => patch({ folderChoice: false });
  const chooseFolder = (path: string, chosenBranch: string | null) => {
    historyToken.current++;
    clearConversation();
    dispatch({ type: 'folder/chosen', branch: chosenBranch });
    patch({ workspace: path, folderChoice: false, sessionId: newSessionId() });
    refreshSessions();
  };
  return { startFresh, newSession, openSession, newProjectFor, cancelFolder, chooseFolder };
}
