import { hostBridge } from './globals';
import type { RemoteState } from './remoteDefaults';

export const DICTATION_DOWNLOAD_PROGRESS = 'dictation-download-progress';
export const REMOTE_STATE_CHANGED = 'tenvora-remote-state-changed';
export const OPEN_SETTINGS = 'fennimor:open-settings';

export interface DownloadProgress {
  downloaded_bytes: number;
  total_bytes: number;
}

type Unlisten = () => void;

async function listenShell<T>(event: string, handler: (payload: T) => void): Promise<Unlisten> {
  const listen = hostBridge()?.event?.listen;
  if (typeof listen !== 'function') return () => undefined;
  return listen(event, (e) => handler(e.payload as T));
}

export function onDictationDownloadProgress(handler: (p: DownloadProgress) => void): Promise<Unlisten> {
  return listenShell(DICTATION_DOWNLOAD_PROGRESS, handler);
}

export function onRemoteStateChanged(handler: (s: RemoteState) => void): Promise<Unlisten> {
  return listenShell(REMOTE_STATE_CHANGED, handler);
}

// The menu-bar item's Settings entry arrives as a DOM event, not a framework event.
export function onOpenSettings(handler: () => void): Promise<Unlisten> {
  const listener = () => handler();
  window.addEventListener(OPEN_SETTINGS, listener);
  return Promise.resolve(() => window.removeEventListener(OPEN_SETTINGS, listener));
}
