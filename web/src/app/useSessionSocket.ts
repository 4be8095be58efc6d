import { useEffect, useRef, useState } from 'react';
import { Session, type ServerMessage } from '../api/session';

/** One socket for the open session; a new session id or agent replaces it. */
export function useSessionSocket(
  enabled: boolean,
  sessionId: string,
  workspace: string | null,
  agent: string,
  onMessage: (message: ServerMessage) => void,
) {
  const [connected, setConnected] = useState(false);
  const handler = useRef(onMessage);
  handler.current = onMessage;
  useEffect(() => {
    if (!enabled) return;
    const session = new Session(sessionId, workspace ?? '', agent, {
      onEvent: (message) => {
        if (message.type === 'ready') setConnected(true);
        handler.current(message);
      },
      onOpen: () => setConnected(true),
      onClose: () => setConnected(false),
    });
    return () => {
      session.close();
      setConnected(false);
    };
  }, [enabled, sessionId, agent]);
  return connected;
}
