import { useEffect } from 'react';
import { rememberLastSession } from '../shell/lastSession';
import { rememberScreen } from '../shell/screenCache';
import type { View } from '../shell/view';
import type { BootState } from './bootState';

/** What the server confirmed becomes the next start's picture, and the open session the one to reopen. */
export function useRememberWindow(boot: BootState, view: View) {
  const { booting, sessions, agent, sessionId, workspace } = boot;
  useEffect(() => {
    if (!booting) rememberScreen({ sessions, open: { agent, sessionId, workspace } });
  }, [booting, sessions, agent, sessionId, workspace]);
  useEffect(() => {
    if (view === 'session' && !booting) rememberLastSession(agent, sessionId, workspace);
  }, [view, agent, sessionId, workspace, booting]);
}
