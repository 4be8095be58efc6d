import { useEffect, type Dispatch } from 'react';
import { announceAutomationsChanged } from '../api/changeEvents';
import { connectEvents } from '../api/eventSocket';
import { conversationCatalog } from '../i18n/feature/conversationCatalog';
import { MAIN_AGENT } from '../shared/agents';
import { formatTime } from '../shared/dates';
import { useLatest } from '../shared/useLatest';
import type { AppAction } from './appState';

const text = (value: unknown) => (typeof value === 'string' && value ? value : null);

/** An automation that starts a run shows a toast that opens it. */
export function useAutomationToast(dispatch: Dispatch<AppAction>, locale: string) {
  const tb = conversationCatalog.useFeatureI18n();
  const latest = useLatest({ tb, locale });
  useEffect(
    () =>
      connectEvents((event) => {
        if (event.type !== 'automation_run_started') return;
        const d = event.data ?? {};
        const { tb: t, locale: l } = latest.current;
        dispatch({
          type: 'toast/set',
          toast: {
            title: text(d.task_title) ?? t('automation.defaultTitle'),
            sessionId: String(d.session_id ?? ''),
            workspace: String(d.workspace ?? ''),
            agent: text(d.agent) ?? MAIN_AGENT,
            time: formatTime(new Date(), l),
            stamp: Date.now(),
          },
        });
        announceAutomationsChanged();
      }),
    [latest, dispatch],
  );
}
