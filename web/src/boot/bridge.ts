import { hostBridge } from './globals';
import { isDesktopShell } from './platform';
import { DEFAULT_REMOTE_STATE, type RemoteState } from './remoteDefaults';
import { pickFolderViaServer } from '../api/workspaces';
import { trayLabels } from '../i18n/trayLabels';

export const DESKTOP_ONLY_MESSAGE = 'This feature is available in the desktop app.';

type Invoke = (command: string, args?: Record<string, unknown>) => Promise<unknown>;

function invoker(): Invoke | null {
  const invoke = hostBridge()?.core?.invoke;
  return typeof invoke === 'function' ? invoke : null;
}

export async function invokeOptional<T = unknown>(command: string, args?: Record<string, unknown>): Promise<T | null> {
  const invoke = invoker();
  if (!invoke) return null;
  try {
    return (await invoke(command, args ?? {})) as T;
  } catch {
    return null;
  }
}

export function invokeRequired<T = unknown>(command: string, args?: Record<string, unknown>): Promise<T> {
  const invoke = invoker();
  if (!invoke) return Promise.reject(new Error(DESKTOP_ONLY_MESSAGE));
  return invoke(command, args ?? {}) as Promise<T>;
}

export function invokeRemote<T = RemoteState>(command: string, args?: Record<string, unknown>): Promise<T> {
  const invoke = invoker();
  if (!invoke) return Promise.resolve(DEFAULT_REMOTE_STATE as unknown as T);
  return invoke(command, args ?? {}) as Promise<T>;
}

function openInNewContext(url: string): void {
  try {
    window.open(url, '_blank', 'noopener,noreferrer');
  } catch {
    // nothing to report: the link simply does not open
  }
}

export function openExternal(url: string): void {
  const invoke = invoker();
  if (!invoke) {
    openInNewContext(url);
    return;
  }
  invoke('open_external_url', { url }).catch(() => openInNewContext(url));
}

export function syncTrayLocale(locale: string): void {
  const invoke = invoker();
  if (!invoke) return;
  try {
    invoke('set_tray_locale', { locale, ...trayLabels(locale) }).catch(() => undefined);
  } catch {
    // a failing tray relabel never matters to the page
  }
}

export async function pickFolder(): Promise<string | null> {
  if (!isDesktopShell()) return pickFolderViaServer();
  const picked = await invokeOptional<unknown>('pick_folder');
  return typeof picked === 'string' && picked !== '' ? picked : null;
}
