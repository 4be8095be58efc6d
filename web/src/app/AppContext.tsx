import { createContext, useContext, type Dispatch } from 'react';
import type { RunContext } from '../scheduled/AutomationDetail';
import type { useConversation } from '../shell/useConversation';
import type { AppAction, AppState } from './appState';
import type { BootState } from './useBoot';
import type { AppActions } from './useAppActions';

/** What the window's screens read: its state, the boot record, the open conversation and the actions. */
export interface AppContextValue {
  state: AppState;
  dispatch: Dispatch<AppAction>;
  boot: BootState;
  conversation: ReturnType<typeof useConversation>;
  actions: AppActions;
  /** The automation whose run is the open session, if any. */
  runTask: RunContext | null;
  onBackToRuns: () => void;
  /** The window still shows its start-up picture: nothing the server has not confirmed is acted on. */
  starting: boolean;
}

export const AppContext = createContext<AppContextValue | null>(null);

export function useApp(): AppContextValue {
  const value = useContext(AppContext);
  if (!value) throw new Error('useApp outside the app');
  return value;
}
