// The conversation's parts that the first screen does not draw, fetched once the first paint is out
// (`preloadConversation`); the start-up waits for them before it shows a conversation.
import { lazyScreen } from '../shared/lazy/lazyScreen';

const parts = () => import('./conversationParts');

export const ConversationPane = lazyScreen(() => parts().then((m) => m.ConversationPane), 'view');
export const SessionPrompts = lazyScreen(() => parts().then((m) => m.SessionPrompts), 'slot');
export const SessionSideRail = lazyScreen(() => parts().then((m) => m.SessionSideRail), 'slot');
export const TrustPrompt = lazyScreen(() => parts().then((m) => m.TrustPrompt), 'slot');
export const FolderGatePane = lazyScreen(() => parts().then((m) => m.FolderGatePane), 'view');

/** Fetches them all; resolves either way, as each part shows its own failure with a retry. */
export function preloadConversation(): Promise<void> {
  return Promise.all(
    [ConversationPane, SessionPrompts, SessionSideRail, TrustPrompt, FolderGatePane].map((p) => p.preload()),
  )
    .then(() => undefined)
    .catch(() => undefined);
}
