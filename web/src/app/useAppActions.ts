// What the user does to the window and to the open conversation, as one set of functions that the
// screens read from the app context.
import { useCallback, useRef, type Dispatch } from 'react';
import { announceInboxUnlock, announceMemoryChanged } from '../api/changeEvents';
import { getInbox, resolveInboxItem } from '../api/inbox';
import { deleteMemory, updateMemory } from '../api/memory';
import { clientMessages } from '../api/session';
import {
  deleteSession,
  getSessionMessages,
  getSessions,
  getUnattended,
  renameSession,
  setSessionFlags,
  setUnattended as sendUnattended,
} from '../api/sessions';
import { getHealth, getSettings } from '../api/settings';
import { getRecentWorkspaces } from '../api/workspaces';
import type { InboxItem } from '../cards/types';
import type { FinishChoice } from '../onboarding/onboardingModel';
import { storeNavCollapsed } from '../shell/storage';
import type { useConversation } from '../shell/useConversation';
import { emptyConversation, resolveLatest } from '../transcript/conversationState';
import { historyToItems } from '../transcript/historyToItems';
import { usageFromHistory } from '../transcript/usage';
import type { PromptKind } from '../transcript/delivery';
import type { Attachment } from '../transcript/types';
import { worksInProjectFolder } from './agents';
import type { AppAction, AppState } from './appState';
import { newSessionId } from './newSessionId';
import type { BootState } from './useBoot';
import type { View } from './view';

type Conversation = ReturnType<typeof useConversation>;

interface Inputs {
  state: AppState;
  dispatch: Dispatch<AppAction>;
  boot: BootState;
  patch: (changes: Partial<BootState>) => void;
  conversation: Conversation;
  locale: string;
}

/** Waits before the rail's access section opens after onboarding, so the new session is drawn first. */
export const WORK_ACCESS_DELAY_MS = 80;

export function useAppActions({ state, dispatch, boot, patch, conversation, locale }: Inputs) {
  const historyToken = useRef(0);
  const currentSession = useRef(boot.sessionId);
  currentSession.current = boot.sessionId;
  const { agent, sessionId, workspace, personas } = boot;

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

  const openSettings = (tab?: string) => dispatch({ type: 'view/settings', tab });
  const toggleSidebar = () => {
    storeNavCollapsed(!state.collapsed);
    dispatch({ type: 'sidebar/toggle' });
  };
  const showView = (view: Exclude<View, 'session' | 'persona'>, arg?: string) => {
    if (view === 'settings') openSettings(arg ?? 'appearance');
    else if (view === 'scheduled') dispatch({ type: 'view/scheduled', openId: arg ?? null });
    else dispatch({ type: 'view/show', view });
  };
  const openAccess = () => dispatch({ type: 'rail/openAccess', sessionId: currentSession.current });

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

  const rename = async (id: string, title: string) => {
    const answer = await renameSession(id, title).catch(() => null);
    if (answer?.ok) refreshSessions();
  };
  const setFlag = async (id: string, flag: 'pinned' | 'archived', value: boolean) => {
    await setSessionFlags(id, { [flag]: value }).catch(() => null);
    refreshSessions();
    if (flag === 'archived' && value && id === sessionId) startFresh();
  };
  const remove = async (id: string) => {
    const answer = await deleteSession(id).catch(() => null);
    if (!answer?.ok) return;
    refreshSessions();
    if (id === sessionId) startFresh();
  };

  const send = (text: string, attachments: Attachment[] = [], skill?: string) => {
    const shown = skill ? `/${skill}${text ? ` ${text}` : ''}` : text;
    // A message waits for the running turn: it is only ever sent between turns.
    const { sendId } = conversation.postTracked(clientMessages.userMessage(text, attachments, boot.model, skill), true);
    conversation.update((s) => ({
      ...s,
      items: [
        ...s.items,
        {
          kind: 'user',
          text: shown,
          ts: Date.now() / 1000,
          ...(attachments.length ? { attachments } : {}),
          ...(sendId ? { sendId, delivery: 'queued' as const } : {}),
        },
      ],
    }));
    dispatch({ type: 'follow/bump' });
  };
  const retry = () => {
    conversation.update((s) => ({ ...s, running: true }));
    conversation.post(clientMessages.retry());
  };
  const interrupt = () => conversation.post(clientMessages.interrupt());
  const changeMode = (mode: string) => {
    dispatch({ type: 'mode/set', mode });
    conversation.post(clientMessages.setMode(mode));
  };
  const changeModel = (model: string) => {
    if (conversation.state.running) return;
    patch({ model });
    conversation.post(clientMessages.setModel(model));
  };
  const undoMemory = async (id: number, previous?: string) => {
    await (previous !== undefined ? updateMemory(id, previous) : deleteMemory(id)).catch(() => undefined);
    announceMemoryChanged();
    conversation.update((s) => ({
      ...s,
      items: s.items.map((i) => (i.kind === 'memory' && i.id === id ? { ...i, undone: true } : i)),
    }));
  };
  const resolvePrompt = (kind: PromptKind, value: unknown, sendId?: string) =>
    conversation.update((s) => ({ ...s, items: resolveLatest(s.items, kind, String(value), sendId) }));
  const answerQuestion = (answer: string): boolean => {
    const { result, sendId } = conversation.postTracked(clientMessages.respondQuestion(answer));
    // Without a socket to own the answer, nothing is recorded and the card stays open.
    if (result === 'none') return false;
    resolvePrompt('question', answer, sendId);
    dispatch({ type: 'inbox/dropKind', kind: 'question' });
    return true;
  };
  const resolveInbox = async (id: string, resolution: string) => {
    const answer = await resolveInboxItem(id, resolution).catch(() => null);
    reloadInbox();
    refreshSessions();
    return Boolean(answer);
  };
  const changeUnattended = async (on: boolean) => {
    await sendUnattended(sessionId, on).catch(() => undefined);
    dispatch({ type: 'unattended/set', value: on });
    if (on) announceInboxUnlock();
  };
  const prefillComposer = (text: string, attachments?: Attachment[]) =>
    dispatch({ type: 'prefill/set', text, attachments });

  const finishOnboarding = (choice: FinishChoice | 'gallery') => {
    dispatch({ type: 'onboarding/ask', value: false });
    patch({ onboarding: false });
    getHealth().then(
      (h) => typeof h?.model === 'string' && h.model && patch({ model: h.model }),
      () => undefined,
    );
    refreshSettings();
    if (choice === 'gallery') openSettings('personas');
    else if (choice === 'automations') dispatch({ type: 'view/scheduled', openId: null });
    else if (choice === 'work') {
      newSession();
      setTimeout(openAccess, WORK_ACCESS_DELAY_MS);
    }
  };

  return {
    refreshSessions,
    refreshSettings,
    reloadInbox,
    openSettings,
    toggleSidebar,
    showView,
    openAccess,
    newSession,
    openSession,
    newProjectFor,
    chooseFolder,
    cancelFolder,
    rename,
    setFlag,
    remove,
    send,
    retry,
    interrupt,
    changeMode,
    changeModel,
    undoMemory,
    resolvePrompt,
    answerQuestion,
    resolveInbox,
    changeUnattended,
    prefillComposer,
    finishOnboarding,
  };
}

export type AppActions = ReturnType<typeof useAppActions>;
