import { useCallback, useEffect, useState } from 'react';
import { MEMORY_CHANGED } from '../api/changeEvents';
import { getMemory, getMemorySettings } from '../api/memory';

export interface MemorySettingsRecord {
  enabled: boolean;
  user_rules: string;
}

export interface MemoryEntry {
  id: string | number;
  content: string;
}

export function readMemorySettings(body: any): MemorySettingsRecord | null {
  if (!body || typeof body !== 'object') return null;
  return { enabled: body.enabled === true, user_rules: typeof body.user_rules === 'string' ? body.user_rules : '' };
}

/** Settings and entries, reloaded on the memory-changed event and whenever the window regains focus. */
export function useMemoryData() {
  const [settings, setSettings] = useState<MemorySettingsRecord | null>(null);
  const [entries, setEntries] = useState<MemoryEntry[]>([]);
  const reload = useCallback(() => {
    getMemorySettings().then(
      (body) => {
        const read = readMemorySettings(body);
        if (read) setSettings(read);
      },
      () => undefined,
    );
    getMemory().then(
      (list) => setEntries(list as MemoryEntry[]),
      () => setEntries([]),
    );
  }, []);
  useEffect(() => {
    reload();
    window.addEventListener(MEMORY_CHANGED, reload);
    window.addEventListener('focus', reload);
    return () => {
      window.removeEventListener(MEMORY_CHANGED, reload);
      window.removeEventListener('focus', reload);
    };
  }, [reload]);
  return { settings, setSettings, entries, reload };
}

/** The text to send when an edit is saved, or null when nothing should be sent. */
export function memoryEditToSend(draft: string, stored: string): string | null {
  const trimmed = draft.trim();
  return trimmed !== '' && trimmed !== stored ? trimmed : null;
}
