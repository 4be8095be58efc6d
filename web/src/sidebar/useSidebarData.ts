import { useCallback, useEffect, useState } from 'react';
import { EMPTY_SIDEBAR_PICTURE, rememberScreen, type AutomationSummary, type SidebarPicture } from '../app/screenCache';
import { AUTOMATIONS_CHANGED, INBOX_UNLOCK, PERSONAS_CHANGED } from '../api/changeEvents';
import { getAutomations } from '../api/automations';
import { getPersonas, type PersonaSummary } from '../api/personas';
import { getSettings } from '../api/settings';
import { personasFlagOn, readStored, writeStored, INBOX_UNLOCKED_KEY } from '../shell/storage';
import { SHELL_TIMING } from '../shell/timing';
import { useInterval } from '../shell/useInterval';
import { DEFAULT_PEEK, type Layout } from './sidebarModel';

/**
 * What the sidebar loads by itself: personas, automations, its layout and the inbox unlock. Until
 * the agent server answers (`live`) it draws the last window's picture and asks for nothing; what
 * it then loads replaces the picture and becomes the next one.
 */
export function useSidebarData(
  totalAttention: number,
  live = true,
  picture: SidebarPicture = EMPTY_SIDEBAR_PICTURE,
  automationsMs = SHELL_TIMING.automationsMs,
) {
  const [personas, setPersonas] = useState<PersonaSummary[] | null>(picture.personas);
  const [automations, setAutomations] = useState<AutomationSummary[]>(picture.automations);
  const [layout, setLayout] = useState<Layout>(picture.layout ?? (personasFlagOn() ? 'grouped' : 'flat'));
  const [peek, setPeek] = useState(picture.peek ?? DEFAULT_PEEK);
  const [loaded, setLoaded] = useState(false);
  const [inboxUnlocked, setInboxUnlocked] = useState(() => readStored(INBOX_UNLOCKED_KEY) === '1');

  const loadPersonas = useCallback(() => {
    getPersonas().then(setPersonas, () => setPersonas(null));
  }, []);
  const loadAutomations = useCallback(() => {
    getAutomations().then(
      (list) => setAutomations(list as AutomationSummary[]),
      () => undefined,
    );
  }, []);
  const unlock = useCallback(() => {
    writeStored(INBOX_UNLOCKED_KEY, '1');
    setInboxUnlocked(true);
  }, []);

  useEffect(() => {
    if (!live) return;
    loadPersonas();
    getSettings().then(
      (s) => {
        // Without a layout of its own the list follows the flag again, not the picture.
        if (s?.nav_layout === 'flat' || s?.nav_layout === 'grouped') setLayout(s.nav_layout);
        else setLayout(personasFlagOn() ? 'grouped' : 'flat');
        setPeek(typeof s?.sessions_peek === 'number' && s.sessions_peek > 0 ? s.sessions_peek : DEFAULT_PEEK);
        setLoaded(true);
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
  }, [live, loadPersonas, loadAutomations, unlock]);
  useInterval(loadAutomations, automationsMs, live);
  useEffect(() => {
    if (live && loaded) rememberScreen({ sidebar: { layout, peek, personas, automations } });
  }, [live, loaded, layout, peek, personas, automations]);
  useEffect(() => {
    if (totalAttention > 0 && !inboxUnlocked) unlock();
  }, [totalAttention, inboxUnlocked, unlock]);

  return { personas, automations, layout, setLayout, peek, inboxUnlocked };
}
