import { useState } from 'react';
import type { OnResolve } from './types';

/** Calls onResolve and remembers whether the answer failed to go out. */
export function useResolve(onResolve: OnResolve) {
  const [failed, setFailed] = useState(false);
  const resolve = async (id: string, resolution: string): Promise<boolean> => {
    let sent = false;
    try {
      sent = (await onResolve(id, resolution)) !== false;
    } catch {
      sent = false;
    }
    setFailed(!sent);
    return sent;
  };
  return { failed, resolve };
}
