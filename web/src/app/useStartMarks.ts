import { useEffect } from 'react';
import type { SessionSummary } from '../api/sessions';
import { firstScreenShown } from '../boot/firstScreen';
import { markStart } from '../boot/startMarks';

/** Marks when the window went live and when it first showed the user's own conversations. */
export function useStartMarks(released: boolean, sessions: readonly SessionSummary[]) {
  useEffect(() => {
    if (!released) return;
    markStart('live');
    firstScreenShown();
  }, [released]);
  useEffect(() => {
    if (sessions.some((s) => !s.session_id?.startsWith('__'))) markStart('conversations');
  }, [sessions]);
}
