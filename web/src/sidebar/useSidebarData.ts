import { useCallback, useEffect, useState } from 'react';
import { AUTOMATIONS_CHANGED, INBOX_UNLOCK, PERSONAS_CHANGED } from '../api/changeEvents';
import { getAutomations } from '../api/automations';
import { getPersonas, type PersonaSummary } from '../api/personas';
import { getSettings } from '../api/settings';
import { personasFlagOn, readStored, writeStored, INBOX_UNLOCKED_KEY } from '../shell/storage';
import { SHELL_TIMING } from '../shell/timing';
import { useInterval } from '../shell/useInterval';
import { DEFAULT_PEEK, type Layout } from './sidebarModel';

/** What the sidebar loads by itself: personas, automations, its layout and the inbox unlock. */
export function useSidebarData(totalAttention: number, automationsMs = SHELL_TIMING.automationsMs) {
  const [personas, setPersonas] = useState<PersonaSummary[] | null>(null);
  const [automations, setAutomations] = useState<Record<string, any>[]>([]);
  const [layout, setLayout] = useState<Layout>(personasFlagOn() ? 'grouped' : 'flat');
  const [peek, setPeek] = useState(DEFAULT_PEEK);
  const [inboxUnlocked, setInboxUnlocked] = useState(() => readStored(INBOX_UNLOCKED_KEY) === '1');

  const loadPersonas = useCallback(() => {
    getPersonas().then(setPersonas, () => setPersonas(null));
  }, []);
  const loadAutomations = useCallback(() => {
    getAutomations().then(
      (list) => setAutomations(list as Record<string, any>[]),
      () => undefined,
    );
  }, []);
  const unlock = useCallback(() => {
    writeStored(INBOX_UNLOCKED_KEY, '1');
    setInboxUnlocked(true);
  }, []);

  useEffect(() => {
    loadPersonas();
    getSettings().then(
      (s) => {
        if (s?.nav_layout === 'flat' || s?.nav_layout === 'grouped') setLayout(s.nav_layout);
        if (typeof s?.sessions_peek === 'number' && s.sessions_peek > 0) setPeek(s.sessions_peek);
      },
      () => undefined,
    );
    window.addEventListener(PERSONAS_CHANGED, loadPersonas);
    window.addEventListener(AUTOMATIONS_CHANGED, loadAutomations);
    window.addEventListener(INBOX_UNLOCK, unlock);
    return () => {
      window.removeEventListener(PERSONAS_CHANGED, loadPersonas);
      window.removeEventListener(AUTOMATIONS_CHANGED, loadAutomations);
      window.removeEventListener(INBOX_UNLOCK, unlock);
    };
  }, [loadPersonas, loadAutomations, unlock]);
  useInterval(loadAutomations, automationsMs, true);
  useEffect(() => {
    if (totalAttention > 0 && !inboxUnlocked) unlock();
  }, [totalAttention, inboxUnlocked, unlock]);

  return { personas, automations, layout, setLayout, peek, inboxUnlocked };
}
