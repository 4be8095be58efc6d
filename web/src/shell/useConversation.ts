import { useCallback, useEffect, useRef, useState } from 'react';
import type { ClientMessage, ServerMessage } from '../api/session';
import { SessionLink, LINK_TIMING, type LinkStatus, type LinkTiming } from '../api/sessionLink';
import { getSessionMessages, getSessions, type SessionSummary } from '../api/sessions';
import { newSessionId } from '../app/newSessionId';
import { emptyConversation, type ConversationState } from '../transcript/conversationState';
import { historyToItems } from '../transcript/historyToItems';
import { applyServerMessage, type LiveEffect } from '../transcript/liveMessages';
import { usageFromHistory } from '../transcript/usage';
import { markDelivered, markQueuedAgain, markUnsent, mergeAfterReconnect } from '../transcript/delivery';

interface Options {
  enabled: boolean;
  sessionId: string;
  workspace: string | null;
  agent: string;
  locale: string;
  unattended: boolean;
  onEffect: (effect: LiveEffect) => void;
  /** The session list read while catching up after a reconnection. */
  onSessions?: (sessions: SessionSummary[]) => void;
  timing?: LinkTiming;
}

interface Stored {
  message: ClientMessage;
  whenIdle: boolean;
}

export type PostResult = 'sent' | 'queued' | 'none';

const lostKinds = new Set<LinkStatus['kind']>(['waiting', 'offline']);

/**
 * The open conversation: its transcript state and the link that owns its session socket. The
 * state also lives in a ref so that each socket message reads the latest text even before React
 * has redrawn. What the user sends while the socket is down waits in the link's queue; the
 * transcript marks it until it went out, or marks it unsent with a way to send it again.
 */
export function useConversation(options: Options) {
  const holder = useRef<ConversationState>(emptyConversation());
  const [state, setState] = useState<ConversationState>(holder.current);
  const [status, setStatus] = useState<LinkStatus | null>(null);
  const link = useRef<SessionLink | null>(null);
  const stored = useRef(new Map<string, Stored>());
  const latest = useRef(options);
  latest.current = options;

  const commit = useCallback((next: ConversationState) => {
    holder.current = next;
    setState(next);
    link.current?.setBusy(next.running);
  }, []);
  const update = useCallback(
    (change: (s: ConversationState) => ConversationState) => commit(change(holder.current)),
    [commit],
  );

  const { enabled, sessionId, workspace, agent } = options;
  useEffect(() => {
    if (!enabled) return;
    stored.current.clear();
    // Reads the stored history and the session's liveness, so the transcript and the running flag
    // are right again after whatever the lost socket did not deliver.
    const catchUp = async () => {
      const [history, sessions] = await Promise.all([getSessionMessages(sessionId), getSessions()]);
      if (link.current !== opened) return;
      const { locale, onSessions } = latest.current;
      const running = sessions.find((s) => s.session_id === sessionId)?.liveness === 'working';
      update((s) => ({
        ...s,
        items: mergeAfterReconnect(s.items, historyToItems(history, locale)),
        usage: usageFromHistory(history),
        running,
        compacting: false,
        ...(running ? {} : { streamingText: '', streamingReasoning: '' }),
      }));
      onSessions?.(sessions);
    };
    const opened: SessionLink = new SessionLink(
      sessionId,
      workspace ?? '',
      agent,
      {
        onEvent: (message: ServerMessage) => {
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
        onStatus: (next) => {
          setStatus(next);
          // Nothing more arrives on a lost socket; the turn's state is read again on return.
          if (lostKinds.has(next.kind))
            update((s) => ({ ...s, running: false, compacting: false, streamingText: '', streamingReasoning: '' }));
        },
        onReopen: catchUp,
        onDelivered: (ids) => {
          ids.forEach((id) => stored.current.delete(id));
          update((s) => ({ ...s, items: markDelivered(s.items, ids) }));
        },
        onUnsent: (ids) => {
          update((s) => ({ ...s, items: markUnsent(s.items, ids) }));
        },
      },
      latest.current.timing ?? LINK_TIMING,
    );
    link.current = opened;
    setStatus(opened.status);
    opened.setBusy(holder.current.running);
    return () => {
      opened.close();
      if (link.current === opened) link.current = null;
      setStatus(null);
    };
    // The socket follows the session and the agent only; a workspace change alone keeps it.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [enabled, sessionId, agent]);

  /** Sends a control message (interrupt, mode, model, retry); it waits in the queue while down. */
  const post = useCallback(
    (message: ClientMessage, whenIdle = false): PostResult => link.current?.send(message, { whenIdle }) ?? 'none',
    [],
  );

  /**
   * Sends a message the transcript shows (a user message or an answer). Gives the id under which
   * a waiting message is marked, or none when it went out at once.
   */
  const postTracked = useCallback(
    (message: ClientMessage, whenIdle = false): { result: PostResult; sendId?: string } => {
      const current = link.current;
      if (!current) return { result: 'none' };
      const sendId = newSessionId();
      stored.current.set(sendId, { message, whenIdle });
      const result = current.send(message, { id: sendId, whenIdle });
      if (result === 'sent') {
        stored.current.delete(sendId);
        return { result };
      }
      return { result, sendId };
    },
    [],
  );

  /** Sends an unsent message again, under a new id. */
  const resend = useCallback(
    (sendId: string) => {
      const current = link.current;
      const kept = stored.current.get(sendId);
      if (!current || !kept) return;
      stored.current.delete(sendId);
      const next = newSessionId();
      stored.current.set(next, kept);
      update((s) => ({ ...s, items: markQueuedAgain(s.items, sendId, next) }));
      if (current.send(kept.message, { id: next, whenIdle: kept.whenIdle }) === 'sent') {
        stored.current.delete(next);
        update((s) => ({ ...s, items: markDelivered(s.items, [next]) }));
      }
    },
    [update],
  );

  const reconnect = useCallback(() => link.current?.reconnectNow(), []);

  const connected = status?.kind === 'open' || status?.kind === 'syncing';
  // Anything but the very first connection accepts a send: it waits for the socket if need be.
  const canSend = status !== null && !(status.kind === 'connecting' && !status.afterLoss);
  return { state, holder, commit, update, status, connected, canSend, post, postTracked, resend, reconnect };
}
