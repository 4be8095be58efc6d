import { afterEach, describe, expect, it, vi } from 'vitest';
import {
  DESKTOP_ONLY_MESSAGE,
  invokeOptional,
  invokeRemote,
  invokeRequired,
  openExternal,
  pickFolder,
  syncTrayLocale,
} from '../../src/boot/bridge';
import { onDictationDownloadProgress, onRemoteStateChanged } from '../../src/boot/events';
import { detectPlatform, isDesktopShell, overlayTitleBar, platformFromUserAgent } from '../../src/boot/platform';
import { DEFAULT_REMOTE_STATE } from '../../src/boot/remoteDefaults';
import { fakeFetch, setGlobals } from './fakeFetch';

function installBridge(invoke: (command: string, args: unknown) => Promise<unknown>) {
  const listeners = new Map<string, (e: { payload: unknown }) => void>();
  const unlisten = vi.fn();
  window.hostBridge = {
    core: { invoke: vi.fn(invoke) },
    event: {
      listen: vi.fn(async (name: string, handler: (e: { payload: unknown }) => void) => {
        listeners.set(name, handler);
        return unlisten;
      }),
    },
  };
  return { invoke: window.hostBridge.core!.invoke as ReturnType<typeof vi.fn>, listeners, unlisten };
}

afterEach(() => {
  delete window.hostBridge;
  setGlobals({ __VYX_PLATFORM__: undefined });
  vi.unstubAllGlobals();
});

describe('outside the shell', () => {
  it('answers without calling anything', async () => {
    expect(isDesktopShell()).toBe(false);
    await expect(invokeOptional('get_app_version')).resolves.toBeNull();
    await expect(invokeRequired('start_dictation')).rejects.toThrow(DESKTOP_ONLY_MESSAGE);
    await expect(invokeRemote('remote_revoke_device', { deviceId: 'd' })).resolves.toBe(DEFAULT_REMOTE_STATE);
    expect(Object.isFrozen(DEFAULT_REMOTE_STATE)).toBe(true);
    expect(() => syncTrayLocale('fr')).not.toThrow();
    const stop = await onRemoteStateChanged(() => undefined);
    expect(stop()).toBeUndefined();
  });

  it('opens external links in a new browsing context', () => {
    const open = vi.spyOn(window, 'open').mockReturnValue(null);
    openExternal('https://example.com');
    expect(open).toHaveBeenCalledWith('https://example.com', '_blank', 'noopener,noreferrer');
  });

  it('picks folders through the agent server', async () => {
    setGlobals({ __FENNIMOR_HTTP__: 'http://h', __FENNIMOR_API_TOKEN__: '' });
    const calls = fakeFetch(() => '{"ok":true,"path":"/home/dev/Documents"}');
    await expect(pickFolder()).resolves.toBe('/home/dev/Documents');
    expect(calls[0].url).toBe('http://h/v1/workspaces/pick');
  });
});

describe('inside the shell', () => {
  it('passes the shell error through invokeRequired and invokeRemote but not invokeOptional', async () => {
    const { invoke } = installBridge(async () => {
      throw 'Voice Input is not supported on this device.';
    });
    await expect(invokeOptional('get_dictation_status')).resolves.toBeNull();
    await expect(invokeRequired('start_dictation')).rejects.toBe('Voice Input is not supported on this device.');
    await expect(invokeRemote('remote_get_state')).rejects.toBe('Voice Input is not supported on this device.');
    expect(invoke).toHaveBeenCalledWith('start_dictation', {});
  });

  it('hands arguments and results through unchanged', async () => {
    const { invoke } = installBridge(async (command) =>
      command === 'remote_revoke_device' ? { status: 'ok' } : '0.1.15',
    );
    await expect(invokeRemote('remote_revoke_device', { deviceId: 'd1' })).resolves.toEqual({ status: 'ok' });
    await expect(invokeOptional('get_app_version')).resolves.toBe('0.1.15');
    expect(invoke).toHaveBeenCalledWith('remote_revoke_device', { deviceId: 'd1' });
  });

  it.each([
    [null, null],
    ['', null],
    [42, null],
    ['/home/x', '/home/x'],
  ])('pickFolder with %j gives %j', async (answer, expected) => {
    installBridge(async () => answer);
    await expect(pickFolder()).resolves.toBe(expected);
  });

  it('falls back to a new browsing context when the shell refuses a link', async () => {
    const open = vi.spyOn(window, 'open').mockReturnValue(null);
    const { invoke } = installBridge(async () => {
      throw 'Only https and mailto links can be opened';
    });
    openExternal('https://example.com/x');
    await Promise.resolve();
    await Promise.resolve();
    expect(invoke).toHaveBeenCalledWith('open_external_url', { url: 'https://example.com/x' });
    expect(open).toHaveBeenCalledWith('https://example.com/x', '_blank', 'noopener,noreferrer');
  });

  it('relabels the tray and ignores its failure', async () => {
    const { invoke } = installBridge(async () => {
      throw 'tray gone';
    });
    syncTrayLocale('zh-Hans');
    await Promise.resolve();
    expect(invoke).toHaveBeenCalledWith('set_tray_locale', {
      locale: 'zh-Hans',
      open: '打开泰沃拉',
      settings: '设置',
      quit: '退出',
    });
  });

  // The page alone matches language tags; the shell shows the words it is handed.
  it.each([
    ['en', 'Open Tenvora', 'Settings', 'Quit'],
    ['zh_TW', '開啟泰渥拉', '設定', '結束'],
    ['zh-hk', '開啟泰渥拉', '設定', '結束'],
    ['ZH', '打开泰沃拉', '设置', '退出'],
    ['zh-Hans-CN', '打开泰沃拉', '设置', '退出'],
    ['zh-SG', '打开泰沃拉', '设置', '退出'],
    ['ja', 'Tenvora を開く', '設定', '終了'],
    ['\u3000ko\u3000', 'Tenvora 열기', '설정', '종료'],
    ['  fr-CA ', 'Ouvrir Tenvora', 'Paramètres', 'Quitter'],
    ['pt_BR', 'Abrir o Tenvora', 'Configurações', 'Sair'],
    ['es', 'Abrir Tenvora', 'Ajustes', 'Salir'],
    ['hi', 'Tenvora खोलें', 'सेटिंग्स', 'बंद करें'],
    ['in', 'Buka Tenvora', 'Pengaturan', 'Keluar'],
    ['id-ID', 'Buka Tenvora', 'Pengaturan', 'Keluar'],
    ['jav', 'Open Tenvora', 'Settings', 'Quit'],
    ['zh-xx', 'Open Tenvora', 'Settings', 'Quit'],
    ['frx', 'Open Tenvora', 'Settings', 'Quit'],
    ['', 'Open Tenvora', 'Settings', 'Quit'],
  ])('hands the tray the words for %j', async (locale, open, settings, quit) => {
    const { invoke } = installBridge(async () => null);
    syncTrayLocale(locale);
    expect(invoke).toHaveBeenCalledWith('set_tray_locale', { locale, open, settings, quit });
  });

  it('passes event payloads to the handler and returns the unlisten function', async () => {
    const { listeners, unlisten } = installBridge(async () => null);
    const progress = vi.fn();
    const stop = await onDictationDownloadProgress(progress);
    listeners.get('dictation-download-progress')!({ payload: { downloaded_bytes: 1, total_bytes: 2 } });
    expect(progress).toHaveBeenCalledWith({ downloaded_bytes: 1, total_bytes: 2 });
    expect(stop).toBe(unlisten);
  });
});

describe('platform', () => {
  it.each([
    ['Mozilla/5.0 (Macintosh; Intel Mac OS X 14_0)', 'macos'],
    ['Mozilla/5.0 (Windows NT 10.0; Win64; x64)', 'windows'],
    ['Mozilla/5.0 (X11; Linux x86_64)', 'linux'],
  ])('%s', (ua, expected) => expect(platformFromUserAgent(ua)).toBe(expected));

  it('prefers the shell global', () => {
    setGlobals({ __VYX_PLATFORM__: 'linux' });
    expect(detectPlatform()).toBe('linux');
  });

  it.each([
    [false, undefined, '', { on: false, simulated: false }],
    [false, undefined, '?overlay', { on: true, simulated: true }],
    [false, undefined, '?a=1&overlay=0', { on: true, simulated: true }],
    [true, 'macos', '', { on: true, simulated: false }],
    [true, 'windows', '?overlay', { on: false, simulated: false }],
  ])('overlay in shell=%s platform=%s query=%s', (shell, platform, query, expected) => {
    if (shell) installBridge(async () => null);
    setGlobals({ __VYX_PLATFORM__: platform });
    expect(overlayTitleBar(query)).toEqual(expected);
  });
});
