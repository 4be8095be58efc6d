import { useCallback, useEffect, useRef, useState } from 'react';
import { Session, type ServerMessage } from '../api/session';
import { newSessionId } from '../app/newSessionId';
import { applyServerMessage, emptyConversation, type ConversationState, type LiveEffect } from '../transcript';

interface Options {
  enabled: boolean;
  sessionId: string;
  workspace: string | null;
  agent: string;
  locale: string;
  unattended: boolean;
  onEffect: (effect: LiveEffect) => void;
}

/**
 * The open conversation: its transcript state and its one session socket. The state also lives in
 * a ref so that each socket message reads the latest text even before React has redrawn.
 */
export function useConversation(options: Options) {
  const holder = useRef<ConversationState>(emptyConversation());
  const [state, setState] = useState<ConversationState>(holder.current);
  const [connected, setConnected] = useState(false);
  const session = useRef<Session | null>(null);
  const latest = useRef(options);
  latest.current = options;

  const commit = useCallback((next: ConversationState) => {
    holder.current = next;
    setState(next);
  }, []);
  const update = useCallback((change: (s: ConversationState) => ConversationState) => commit(change(holder.current)), [commit]);

  const { enabled, sessionId, workspace, agent } = options;
  useEffect(() => {
    if (!enabled) return;
    const opened = new Session(sessionId, workspace ?? '', agent, {
      onEvent: (message: ServerMessage) => {
        if (message.type === 'ready') setConnected(true);
        const { locale, unattended, onEffect } = latest.current;
        const result = applyServerMessage(holder.current, message, {
          locale,
          unattended,
          newId: newSessionId,
          now: () => Date.now() / 1000,
        });
        commit(result.state);
        result.effects.forEach(onEffect);
      },
      onOpen: () => setConnected(true),
      onClose: () => setConnected(false),
    });
    session.current = opened;
    return () => {
      opened.close();
      if (session.current === opened) session.current = null;
      setConnected(false);
    };
    // The socket follows the session and the agent only; a workspace change alone keeps it.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [enabled, sessionId, agent]);

  return { state, holder, commit, update, connected, session };
}
