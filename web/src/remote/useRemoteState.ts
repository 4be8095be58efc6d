import { useCallback, useEffect, useRef, useState } from 'react';
import { invokeRemote } from '../boot/bridge';
import { onRemoteStateChanged } from '../boot/events';
import { remoteCatalog } from '../i18n/feature/remoteCatalog';
import { useLocale } from '../i18n/useI18n';
import { failureOf } from '../shared/errors/failure';
import { asSnapshot, nowSeconds, remainingSeconds, type RemoteSnapshot } from './remoteModel';
import type { RemoteTiming } from './timing';
import { useLatest } from '../shared/useLatest';

type Command =
  | 'remote_set_enabled'
  | 'remote_start_pairing'
  | 'remote_confirm_pairing'
  | 'remote_cancel_pairing'
  | 'remote_copy_pairing_code'
  | 'remote_revoke_device';

/** The latest snapshot from answers and pushed events, with the pairing's clock and background polls. */
export function useRemoteState(timing: RemoteTiming) {
  const locale = useLocale();
  const tf = remoteCatalog.useFeatureI18n();
  const [snapshot, setSnapshotState] = useState<RemoteSnapshot | null>(null);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState('');
  const [copied, setCopied] = useState(false);
  const [clock, setClock] = useState<{ id: string | null; now: number }>(() => ({
    id: null,
    now: nowSeconds(timing.now()),
  }));
  const mounted = useRef(true);
  useEffect(() => {
    mounted.current = true;
    return () => void (mounted.current = false);
  }, []);
  const latestText = useLatest(tf);
  const readNow = useLatest(timing.now);
  const { clockMs, refreshMs } = timing;
  const take = useCallback((value: unknown) => {
    const next = asSnapshot(value);
    if (next && mounted.current) setSnapshotState(next);
  }, []);

  useEffect(() => {
    let live = true;
    let stop: (() => void) | null = null;
    invokeRemote('remote_get_state').then(
      (value) => live && take(value),
      (e) => {
        if (!live) return;
        const detail = failureOf(e).message;
        const text = latestText.current;
        setError(detail ? text('errorLoadDetail', { detail }) : text('errorLoad'));
      },
    );
    onRemoteStateChanged((payload) => live && take(payload)).then((unlisten) => {
      if (live) stop = unlisten;
      else unlisten();
    });
    return () => {
      live = false;
      stop?.();
    };
  }, [locale, take, latestText]);

  const pairing = snapshot?.pairing ?? null;
  const pairingId = pairing?.pairing_id ?? null;
  // A time read for an earlier pairing would show a wrong countdown until the next tick.
  const now = clock.id === pairingId ? clock.now : nowSeconds(timing.now());
  const remaining = pairing ? remainingSeconds(pairing, now) : 0;
  const expired = pairing !== null && remaining <= 0;
  const claimed = Boolean(pairing?.mobile_key_id);

  useEffect(() => {
    setCopied(false);
    const read = () => setClock({ id: pairingId, now: nowSeconds(readNow.current()) });
    read();
    if (!pairingId) return;
    const timer = setInterval(read, clockMs);
    return () => clearInterval(timer);
  }, [pairingId, clockMs, readNow]);

  useEffect(() => {
    if (!pairingId || claimed || expired) return;
    let live = true;
    const refresh = () =>
      void invokeRemote('remote_refresh_pairing').then(
        (v) => live && take(v),
        () => undefined,
      );
    refresh();
    const timer = setInterval(refresh, refreshMs);
    return () => {
      live = false;
      clearInterval(timer);
    };
  }, [pairingId, claimed, expired, refreshMs, take]);

  useEffect(() => {
    if (!pairingId || !expired) return;
    invokeRemote('remote_get_state').then(take, () => undefined);
  }, [pairingId, expired, take]);

  const act = async (command: Command, args?: Record<string, unknown>) => {
    setBusy(true);
    setError('');
    try {
      take(await invokeRemote(command, args));
      if (command === 'remote_copy_pairing_code' && mounted.current) setCopied(true);
    } catch (e) {
      if (!mounted.current) return;
      const detail = failureOf(e).message;
      setError(detail ? tf('errorActionDetail', { detail }) : tf('errorAction'));
    } finally {
      if (mounted.current) setBusy(false);
    }
  };

  return { snapshot, busy, error, copied, remaining, expired, act };
}
