import { translateText } from '../composerText';
import { useCallback, useEffect, useRef, useState } from 'react';
import { invokeOptional, invokeRequired } from '../../boot/bridge';
import { isDesktopShell } from '../../boot/platform';
import { useLocale } from '../../i18n/useI18n';
import type { TextKey } from '../composerText';
import { voiceErrorMessage } from '../../shared/errors/errorMessages';
import { CLOCK_MS, dictationReady, LEVEL_POLL_MS, pushLevel, type VoiceStatus } from './dictationText';

export const VOICE_INPUT_CHANGED = 'fennimor:voice-input-changed';

export type Activity = 'starting' | 'transcribing' | null;

class OwnError extends Error {
  constructor(readonly key: TextKey) {
    super(key);
  }
}

const asStatus = (value: unknown): VoiceStatus | null =>
  value && typeof value === 'object' ? (value as VoiceStatus) : null;

export interface DictationHandlers {
  onTranscript: (text: string) => void;
  onConfigure: () => void;
}

/** The shell's dictation, driven through its commands; nothing runs outside the desktop shell. */
export function useDictation({ onTranscript, onConfigure }: DictationHandlers) {
  const locale = useLocale();
  const available = isDesktopShell();
  const [status, setStatus] = useState<VoiceStatus | null>(null);
  const [activity, setActivity] = useState<Activity>(null);
  const [error, setError] = useState('');
  const [levels, setLevels] = useState<number[]>([]);
  const [elapsed, setElapsed] = useState(0);
  const statusRef = useRef(status);
  statusRef.current = status;

  const refresh = useCallback(async () => {
    const fresh = asStatus(await invokeOptional('get_dictation_status'));
    if (fresh) setStatus(fresh);
    return fresh;
  }, []);

  useEffect(() => {
    if (!available) return;
    void refresh();
    const onChanged = (event: Event) => {
      const detail = asStatus((event as CustomEvent).detail);
      if (detail) setStatus(detail);
      else void refresh();
    };
    window.addEventListener(VOICE_INPUT_CHANGED, onChanged);
    return () => window.removeEventListener(VOICE_INPUT_CHANGED, onChanged);
  }, [available, refresh]);

  const recording = status?.recording === true;

  useEffect(() => {
    if (!recording) {
      setLevels([]);
      setElapsed(0);
      return;
    }
    const started = Date.now();
    const poll = setInterval(async () => {
      const level = Number(await invokeOptional('dictation_level'));
      setLevels((h) => pushLevel(h, Number.isFinite(level) ? level : 0));
    }, LEVEL_POLL_MS);
    const clock = setInterval(() => setElapsed((Date.now() - started) / 1000), CLOCK_MS);
    return () => {
      clearInterval(poll);
      clearInterval(clock);
    };
  }, [recording, refresh]);

  // Listening for as long as the composer lives: a listener added once a recording is drawn
  // would miss an Escape pressed as soon as the level row shows, before the effect runs.
  useEffect(() => {
    if (!available) return;
    const onKey = (event: KeyboardEvent) => {
      if (event.key !== 'Escape' || statusRef.current?.recording !== true) return;
      invokeRequired('cancel_dictation')
        .catch(() => undefined)
        .then(refresh);
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [available, refresh]);

  const press = useCallback(async () => {
    setError('');
    try {
      if (statusRef.current?.recording) {
        setActivity('transcribing');
        const result = await invokeRequired<any>('stop_dictation');
        if (result === null || result === undefined) throw new OwnError('composer.transcribeFailed');
        const transcript = typeof result === 'string' ? result : String(result.text ?? result.transcript ?? '');
        onTranscript(transcript);
        await refresh();
        return;
      }
      const known = statusRef.current ?? (await refresh());
      if (!known) throw new OwnError('composer.dictationUnavailable');
      if (!dictationReady(known)) {
        onConfigure();
        return;
      }
      setActivity('starting');
      const started = asStatus(await invokeRequired('start_dictation'));
      if (started?.recording !== true) throw new OwnError('composer.micStartFailed');
      setStatus(started);
    } catch (e) {
      setError(e instanceof OwnError ? translateText(locale, e.key) : voiceErrorMessage(locale, e));
      await refresh();
    } finally {
      setActivity(null);
    }
  }, [locale, onConfigure, onTranscript, refresh]);

  return { available, status, ready: dictationReady(status), recording, activity, error, levels, elapsed, press };
}
