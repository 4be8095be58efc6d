import type { Dispatch } from 'react';
import type { useConversation } from '../../shell/useConversation';
import type { AppAction, AppState } from '../appState';
import type { BootState } from '../bootState';

export type Conversation = ReturnType<typeof useConversation>;

/** What every set of the window's actions works on. */
export interface ActionInputs {
  state: AppState;
  dispatch: Dispatch<AppAction>;
  boot: BootState;
  patch: (changes: Partial<BootState>) => void;
  conversation: Conversation;
  locale: string;
}
