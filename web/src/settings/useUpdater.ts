import { useCallback, useEffect, useRef, useState } from 'react';
import { invokeRequired } from '../boot/bridge';
import { isDesktopShell } from '../boot/platform';

export interface UpdateInfo {
  version: string;
  notes: string;
}

export type UpdatePhase = 'idle' | 'downloading' | 'ready' | 'fallback' | 'installing' | 'installError';
export type UpdateFeedback = 'latest' | 'checkError' | null;

export interface Updater {
  update: UpdateInfo | null;
  phase: UpdatePhase;
  checking: boolean;
  feedback: UpdateFeedback;
  checkNow: () => Promise<void>;
  install: () => void;
  dismiss: () => void;
}

export interface UpdaterTiming {
  firstCheckMs: number;
  intervalMs: number;
  feedbackMs: number;
}

export const UPDATER_TIMING: UpdaterTiming = { firstCheckMs: 15_000, intervalMs: 30 * 60_000, feedbackMs: 4_000 };

function asUpdate(value: unknown): UpdateInfo | null {
  if (!value || typeof value !== 'object') return null;
  const { version, notes } = value as Record<string, unknown>;
  if (typeof version !== 'string') return null;
  return { version, notes: typeof notes === 'string' ? notes : '' };
}

/** Looks for updates through the shell, downloads a found one at once and installs it on request. */
export function useUpdater(timing: UpdaterTiming = UPDATER_TIMING): Updater {
  const [update, setUpdate] = useState<UpdateInfo | null>(null);
  const [phase, setPhase] = useState<UpdatePhase>('idle');
  const [checking, setChecking] = useState(false);
  const [feedback, setFeedback] = useState<UpdateFeedback>(null);
  const mounted = useRef(true);
  const dismissed = useRef<string | null>(null);
  const started = useRef<string | null>(null);
  const inFlight = useRef<Promise<void> | null>(null);
  const feedbackTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const current = useRef<UpdateInfo | null>(null);
  current.current = update;

  const feedbackMs = timing.feedbackMs;
  const showFeedback = useCallback(
    (value: UpdateFeedback) => {
      if (feedbackTimer.current) clearTimeout(feedbackTimer.current);
      setFeedback(value);
      feedbackTimer.current = setTimeout(() => {
        feedbackTimer.current = null;
        if (mounted.current) setFeedback(null);
      }, feedbackMs);
    },
    [feedbackMs],
  );

  const download = (version: string) => {
    started.current = version;
    setPhase('downloading');
    const settle = (next: UpdatePhase) => () => {
      if (mounted.current && started.current === version) setPhase(next);
    };
    invokeRequired('download_update').then(settle('ready'), settle('fallback'));
  };

  const check = useCallback(
    (manual: boolean): Promise<void> => {
      if (!isDesktopShell()) return Promise.resolve();
      if (inFlight.current) return inFlight.current;
      if (manual) dismissed.current = null;
      setChecking(true);
      setFeedback(null);
      const run = invokeRequired<unknown>('check_for_update')
        .then(
          (answer) => {
            if (!mounted.current) return;
            const found = asUpdate(answer);
            setChecking(false);
            if (!found) {
              if (manual) showFeedback('latest');
              return;
            }
            if (!manual && found.version === dismissed.current) return;
            dismissed.current = null;
            setUpdate(found);
            setFeedback(null);
            if (started.current !== found.version) download(found.version);
          },
          () => {
            if (!mounted.current) return;
            setChecking(false);
            if (manual) showFeedback('checkError');
          },
        )
        .finally(() => {
          inFlight.current = null;
        });
      inFlight.current = run;
      return run;
    },
    [showFeedback],
  );

  useEffect(() => {
    mounted.current = true;
    if (!isDesktopShell()) return () => void (mounted.current = false);
    let interval: ReturnType<typeof setInterval> | null = null;
    const first = setTimeout(() => {
      void check(false);
      interval = setInterval(() => void check(false), timing.intervalMs);
    }, timing.firstCheckMs);
    return () => {
      mounted.current = false;
      clearTimeout(first);
      if (interval) clearInterval(interval);
      if (feedbackTimer.current) clearTimeout(feedbackTimer.current);
    };
  }, [check, timing.firstCheckMs, timing.intervalMs]);

  const install = () => {
    if (!current.current) return;
    setPhase('installing');
    // Success restarts the application, so only a failure ever answers here.
    invokeRequired('install_update').catch(() => {
      if (mounted.current) setPhase('installError');
    });
  };

  const dismiss = () => {
    const shown = current.current;
    if (!shown) return;
    dismissed.current = shown.version;
    started.current = null;
    setUpdate(null);
    setPhase('idle');
    invokeRequired('clear_pending_update').catch(() => undefined);
  };

  return { update, phase, checking, feedback, checkNow: () => check(true), install, dismiss };
}
