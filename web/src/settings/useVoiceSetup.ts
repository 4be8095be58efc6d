import { useEffect, useRef, useState } from 'react';
import { invokeOptional, invokeRequired } from '../boot/bridge';
import { onDictationDownloadProgress, type DownloadProgress } from '../boot/events';
import { isDesktopShell } from '../boot/platform';
import { VOICE_INPUT_CHANGED } from '../composer/dictation/useDictation';
import { translateMain, useLocale } from '../i18n/useI18n';
import { voiceErrorMessage } from '../shared/errors/errorMessages';
import { asDictationStatus, canTest, type DictationStatus, type VoicePhase } from './voiceModel';
import { useLatest } from '../shared/useLatest';

class NoSpeech extends Error {}

/** The Voice tab's walk through download, verification and a test recording. */
export function useVoiceSetup() {
  const locale = useLocale();
  const inShell = isDesktopShell();
  const [status, setStatus] = useState<DictationStatus | null>(null);
  const [progress, setProgress] = useState<DownloadProgress | null>(null);
  const [phase, setPhase] = useState<VoicePhase>('idle');
  const [error, setError] = useState('');
  const [transcript, setTranscript] = useState('');
  const mounted = useRef(true);
  const statusRef = useRef(status);
  statusRef.current = status;

  const take = (value: unknown) => {
    const next = asDictationStatus(value);
    if (!next || !mounted.current) return;
    setStatus(next);
    window.dispatchEvent(new CustomEvent(VOICE_INPUT_CHANGED, { detail: next }));
  };
  const fail = (e: unknown) => {
    if (mounted.current) setError(voiceErrorMessage(locale, e));
  };
  const reread = async () => take(await invokeOptional('get_dictation_status'));
  const settle = () => mounted.current && setPhase('idle');

  const handlers = useLatest({ take, fail, settle });
  useEffect(() => {
    const { take, fail, settle } = handlers.current;
    mounted.current = true;
    if (!inShell) return () => void (mounted.current = false);
    let stop: (() => void) | null = null;
    onDictationDownloadProgress((p) => mounted.current && setProgress(p)).then((unlisten) => {
      if (mounted.current) stop = unlisten;
      else unlisten();
    });
    invokeOptional('get_dictation_status').then(async (value) => {
      take(value);
      const first = asDictationStatus(value);
      if (!mounted.current || !first?.model_installed || first.model_verified) return;
      setPhase('verifying');
      await invokeRequired('verify_dictation_model').then(take, fail);
      settle();
    });
    return () => {
      mounted.current = false;
      stop?.();
    };
  }, [inShell, handlers]);

  const download = async () => {
    setError('');
    setProgress({ downloaded_bytes: 0, total_bytes: statusRef.current?.model_bytes ?? 0 });
    setPhase('downloading');
    try {
      take(await invokeRequired('download_dictation_model'));
    } catch (e) {
      fail(e);
      await reread();
    }
    settle();
  };

  const cancel = () => void invokeRequired('cancel_dictation_model_download').catch(() => undefined);

  const repair = async () => {
    setError('');
    try {
      take(await invokeRequired('delete_dictation_model'));
    } catch (e) {
      return fail(e);
    }
    await download();
  };

  const remove = async () => {
    if (!window.confirm(translateMain(locale, 'voice.deleteConfirm'))) return;
    setError('');
    try {
      take(await invokeRequired('delete_dictation_model'));
      if (!mounted.current) return;
      setTranscript('');
      setProgress(null);
    } catch (e) {
      fail(e);
    }
  };

  const test = async () => {
    const current = statusRef.current;
    if (!canTest(current)) return;
    setError('');
    try {
      if (current?.recording) {
        setPhase('transcribing');
        const text = String((await invokeRequired('stop_dictation')) ?? '').trim();
        if (mounted.current) setTranscript(text);
        if (!text) throw new NoSpeech();
        take(await invokeRequired('mark_dictation_test_passed'));
      } else {
        setTranscript('');
        setPhase('testing');
        take(await invokeRequired('start_dictation'));
      }
    } catch (e) {
      if (mounted.current)
        setError(e instanceof NoSpeech ? translateMain(locale, 'voice.noSpeech') : voiceErrorMessage(locale, e));
      await reread();
    }
    settle();
  };

  return { inShell, status, progress, phase, error, transcript, download, cancel, repair, remove, test };
}
