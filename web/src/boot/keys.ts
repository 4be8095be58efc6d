import { detectPlatform } from './platform';

/** The key that carries the window's shortcuts: Command on macOS, Control elsewhere. */
export const commandKeyPlatform = (platform: string = detectPlatform()) => platform === 'macos';

/** A key hint as the platform writes it: "⌘B" on macOS, "Ctrl+B" elsewhere. */
export function keyHint(text: string, platform: string = detectPlatform()): string {
  return commandKeyPlatform(platform) ? text : text.replace(/⌘\s?/g, 'Ctrl+');
}

/** Whether a key press holds the shortcut modifier (macOS also takes Control, as it always did). */
export function holdsShortcutKey(
  event: Pick<KeyboardEvent, 'metaKey' | 'ctrlKey'>,
  platform: string = detectPlatform(),
): boolean {
  return commandKeyPlatform(platform) ? event.metaKey || event.ctrlKey : event.ctrlKey && !event.metaKey;
}
