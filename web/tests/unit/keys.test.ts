import { describe, expect, it } from 'vitest';
import { holdsShortcutKey, keyHint } from '../../src/boot/keys';
import { conversationCatalog } from '../../src/i18n/feature/conversationCatalog';

describe('key hints', () => {
  it.each([
    ['linux', 'Collapse sidebar (⌘B)', 'Collapse sidebar (Ctrl+B)'],
    ['linux', '⌘ ,', 'Ctrl+,'],
    ['linux', '⌘3', 'Ctrl+3'],
    ['windows', 'Dock sidebar (⌘B)', 'Dock sidebar (Ctrl+B)'],
    ['macos', 'Collapse sidebar (⌘B)', 'Collapse sidebar (⌘B)'],
    ['macos', '⌘ ,', '⌘ ,'],
  ])('on %s %s reads %s', (platform, text, shown) => {
    expect(keyHint(text, platform)).toBe(shown);
  });

  it('turns the hint of every locale’s sidebar texts into Ctrl on Linux', () => {
    for (const locale of ['en', 'fr', 'ja', 'zh-Hans', 'hi']) {
      for (const key of [
        'navigation.showSidebarShortcut',
        'navigation.dockSidebarShortcut',
        'navigation.collapseSidebarShortcut',
      ] as const) {
        const text = conversationCatalog.translate(locale, key);
        expect(text, `${locale} ${key}`).toContain('⌘');
        expect(keyHint(text, 'linux'), `${locale} ${key}`).toMatch(/Ctrl\+B/);
        expect(keyHint(text, 'linux')).not.toContain('⌘');
      }
    }
  });

  it.each([
    ['linux', { ctrlKey: true, metaKey: false }, true],
    ['linux', { ctrlKey: false, metaKey: true }, false],
    ['linux', { ctrlKey: true, metaKey: true }, false],
    ['macos', { ctrlKey: false, metaKey: true }, true],
    ['macos', { ctrlKey: true, metaKey: false }, true],
    ['macos', { ctrlKey: false, metaKey: false }, false],
  ])('on %s the shortcut key of %j counts: %s', (platform, event, held) => {
    expect(holdsShortcutKey(event, platform)).toBe(held);
  });
});
