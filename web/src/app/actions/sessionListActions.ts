import { deleteSession, renameSession, setSessionFlags } from '../../api/sessions';

/** What a row of the conversation list does; leaving the open conversation starts a fresh one. */
export function sessionListActions(sessionId: string, refreshSessions: () => void, startFresh: () => void) {
  return {
    rename: async (id: string, title: string) => {
      const answer = await renameSession(id, title).catch(() => null);
      if (answer?.ok) refreshSessions();
    },
    setFlag: async (id: string, flag: 'pinned' | 'archived', value: boolean) => {
      await setSessionFlags(id, { [flag]: value }).catch(() => null);
      refreshSessions();
      if (flag === 'archived' && value && id === sessionId) startFresh();
    },
    remove: async (id: string) => {
      const answer = await deleteSession(id).catch(() => null);
      if (!answer?.ok) return;
      refreshSessions();
      if (id === sessionId) startFresh();
    },
  };
}
