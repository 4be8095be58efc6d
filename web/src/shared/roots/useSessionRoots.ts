import { useCallback, useEffect, useState } from 'react';
import { addRoot as addRootCall, getRoots, removeRoot as removeRootCall } from '../../api/sessions';
import { useLocale } from '../../i18n/useI18n';
import { rootsErrorMessage } from '../errors/errorMessages';

export const ROOTS_CHANGED = 'fennimor:roots-changed';

export interface SessionRoot {
  path: string;
  label?: string;
  primary?: boolean;
  writable?: boolean;
  exists?: boolean;
}

export function useSessionRoots(sessionId: string, reloadKey: unknown = 0) {
  const locale = useLocale();
  const [roots, setRoots] = useState<SessionRoot[]>([]);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState('');

  const reload = useCallback(async () => {
    try {
      setRoots(await getRoots(sessionId));
    } catch (e) {
      setRoots([]);
      setError(rootsErrorMessage(locale, e));
    }
  }, [sessionId, locale]);

  useEffect(() => {
    void reload();
  }, [reload, reloadKey]);

  useEffect(() => {
    const onChanged = (event: Event) => {
      if ((event as CustomEvent).detail === sessionId) void reload();
    };
    window.addEventListener(ROOTS_CHANGED, onChanged);
    return () => window.removeEventListener(ROOTS_CHANGED, onChanged);
  }, [sessionId, reload]);

  const change = useCallback(
    async (call: () => Promise<any>): Promise<boolean> => {
      setBusy(true);
      try {
        const answer = await call();
        if (answer && answer.ok && Array.isArray(answer.roots)) {
          setRoots(answer.roots);
          setError('');
          window.dispatchEvent(new CustomEvent(ROOTS_CHANGED, { detail: sessionId }));
          return true;
        }
        setError(rootsErrorMessage(locale, answer?.error));
        await reload();
        return false;
      } catch (e) {
        setError(rootsErrorMessage(locale, e));
        await reload();
        return false;
      } finally {
        setBusy(false);
      }
    },
    [sessionId, locale, reload],
  );

  const addRoot = useCallback(
    (path: string, writable: boolean) => change(() => addRootCall(sessionId, path, writable)),
    [change, sessionId],
  );
  const removeRoot = useCallback((path: string) => change(() => removeRootCall(sessionId, path)), [change, sessionId]);
  const toggleAccess = useCallback(
    async (root: SessionRoot) => (root.primary ? false : addRoot(root.path, !root.writable)),
    [addRoot],
  );

  return { roots, busy, error, reload, addRoot, toggleAccess, removeRoot };
}
