import { hostBridge, textGlobal } from './globals';

export type Platform = 'macos' | 'windows' | 'linux';

export function isDesktopShell(): boolean {
  return hostBridge() != null;
}

export function platformFromUserAgent(userAgent: string): Platform {
  const ua = userAgent.toLowerCase();
  if (ua.includes('mac')) return 'macos';
  if (ua.includes('win')) return 'windows';
  return 'linux';
}

export function detectPlatform(): string {
  const given = textGlobal('__VYX_PLATFORM__');
  if (given) return given;
  return platformFromUserAgent(typeof navigator === 'undefined' ? '' : navigator.userAgent);
}

// In the shell the title bar overlays the page on macOS; a browser can simulate it with ?overlay.
export function overlayTitleBar(search: string = window.location.search): { on: boolean; simulated: boolean } {
  if (isDesktopShell()) return { on: detectPlatform() === 'macos', simulated: false };
  const on = new URLSearchParams(search).has('overlay');
  return { on, simulated: on };
}
