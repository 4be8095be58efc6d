import { announceInboxUnlock, announceMemoryChanged } from '../../api/changeEvents';
import { resolveInboxItem } from '../../api/inbox';
import { deleteMemory, updateMemory } from '../../api/memory';
import { clientMessages } from '../../api/session';
import { setUnattended as sendUnattended } from '../../api/sessions';
import { resolveLatest } from '../../transcript/conversationState';
import type { PromptKind } from '../../transcript/delivery';
import type { Attachment } from '../../transcript/types';
import type { ActionInputs } from './actionInputs';

interface Reloads {
  refreshSessions: () => void;
  reloadInbox: () => void;
}

/** What the user does in the open conversation: send, retry, stop, its mode and model, answers, undoing a memory. */
export function conversationActions(
  { dispatch, boot, patch, conversation }: Omit<ActionInputs, 'state' | 'locale'>,
  { refreshSessions, reloadInbox }: Reloads,
) {
  const { sessionId } = boot;
  const resolvePrompt = (kind: PromptKind, value: unknown, sendId?: string) =>
    conversation.update((s) => ({ ...s, items: resolveLatest(s.items, kind, String(value), sendId) }));
  return {
    send: (text: string, attachments: Attachment[] = [], skill?: string) => {
      const shown = skill ? `/${skill}${text ? ` ${text}` : ''}` : text;
      // A message waits for the running turn: it is only ever sent between turns.
      const { sendId } = conversation.postTracked(
        clientMessages.userMessage(text, attachments, boot.model, skill),
        true,
      );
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
    },
    retry: () => {
      conversation.update((s) => ({ ...s, running: true }));
      conversation.post(clientMessages.retry());
    },
    interrupt: () => conversation.post(clientMessages.interrupt()),
    changeMode: (mode: string) => {
      dispatch({ type: 'mode/set', mode });
      conversation.post(clientMessages.setMode(mode));
    },
    changeModel: (model: string) => {
      if (conversation.state.running) return;
      patch({ model });
      conversation.post(clientMessages.setModel(model));
    },
    undoMemory: async (id: number, previous?: string) => {
      await (previous !== undefined ? updateMemory(id, previous) : deleteMemory(id)).catch(() => undefined);
      announceMemoryChanged();
      conversation.update((s) => ({
        ...s,
        items: s.items.map((i) => (i.kind === 'memory' && i.id === id ? { ...i, undone: true } : i)),
      }));
    },
    resolvePrompt,
    answerQuestion: (answer: string): boolean => {
      const { result, sendId } = conversation.postTracked(clientMessages.respondQuestion(answer));
      // Without a socket to own the answer, nothing is recorded and the card stays open.
      if (result === 'none') return false;
      resolvePrompt('question', answer, sendId);
      dispatch({ type: 'inbox/dropKind', kind: 'question' });
      return true;
    },
    resolveInbox: async (id: string, resolution: string) => {
      const answer = await resolveInboxItem(id, resolution).catch(() => null);
      reloadInbox();
      refreshSessions();
      return Boolean(answer);
    },
    changeUnattended: async (on: boolean) => {
      await sendUnattended(sessionId, on).catch(() => undefined);
      dispatch({ type: 'unattended/set', value: on });
      if (on) announceInboxUnlock();
    },
    prefillComposer: (text: string, attachments?: Attachment[]) => dispatch({ type: 'prefill/set', text, attachments }),
  };
}
