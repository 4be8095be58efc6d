import { useCallback, useEffect, useRef, useState } from 'react';
import { getSettings } from '../api/settings';
import type { Json } from '../api/transport';

export type SettingsLoad = { state: 'loading' } | { state: 'ok'; record: Json } | { state: 'failed' };

/** The agent server's settings record as the General tab reads it; reload() reads it again. */
export function useSettingsRecord() {
  const [load, setLoad] = useState<SettingsLoad>({ state: 'loading' });
  const mounted = useRef(true);
  const reload = useCallback(() => {
    getSettings().then(
      (record) =>
        mounted.current &&
        setLoad(record && typeof record === 'object' ? { state: 'ok', record } : { state: 'failed' }),
      () => mounted.current && setLoad({ state: 'failed' }),
    );
  }, []);
  useEffect(() => {
    mounted.current = true;
    reload();
    return () => void (mounted.current = false);
  }, [reload]);
  return { load, reload };
}
