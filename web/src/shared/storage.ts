// Local storage that never throws: a failed read means "absent", a failed write is dropped.
export function readStored(key: string): string | null {
  try {
    return window.localStorage.getItem(key);
  } catch {
    return null;
  }
}

export function writeStored(key: string, value: string | null): void {
  try {
    if (value === null) window.localStorage.removeItem(key);
    else window.localStorage.setItem(key, value);
  } catch {
    // storage unavailable: the value lives for this page only
  }
}

export const NAV_COLLAPSED_KEY = 'fennimor:nav-collapsed:v1';
export const PERSONAS_FLAG_KEY = 'vyx.flag.personas';
export const INBOX_UNLOCKED_KEY = 'vyx:inbox-unlocked';

export const readNavCollapsed = () => readStored(NAV_COLLAPSED_KEY) === '1';
export const storeNavCollapsed = (collapsed: boolean) => writeStored(NAV_COLLAPSED_KEY, collapsed ? '1' : '0');
export const personasFlagOn = () => readStored(PERSONAS_FLAG_KEY) === '1';
