import { act, cleanup, fireEvent, render } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { setLocale } from '../../src/i18n/localeStore';
import { sidebarCount } from '../../src/settings/RecordCards';
import { SettingsView } from '../../src/settings/SettingsView';
import { openingTab, presentTabs, SETTINGS_TABS } from '../../src/settings/settingsTabs';
import type { Updater } from '../../src/settings/useUpdater';
import { installFakeShell, removeFakeShell, settle } from './settingsFakeShell';

const updater: Updater = {
  update: null,
  phase: 'idle',
  checking: false,
  feedback: null,
  checkNow: async () => undefined,
  install: () => undefined,
  dismiss: () => undefined,
};
const props = { updater, onOpenPersona: vi.fn(), onCreateSkill: vi.fn() };

beforeEach(() => {
  setLocale('en');
  vi.stubGlobal(
    'fetch',
    vi.fn(() => new Promise(() => undefined)),
  );
});
afterEach(() => {
  cleanup();
  removeFakeShell();
  vi.unstubAllGlobals();
});

describe('sidebar count', () => {
  const CASES: Array<[string, number]> = [
    ['0', 5],
    ['', 5],
    ['abc', 5],
    ['80', 50],
    ['-3', 1],
    ['12', 12],
    ['7.9', 7],
  ];
  for (const [typed, stored] of CASES)
    it(`"${typed}" becomes ${stored}`, () => expect(sidebarCount(typed)).toBe(stored));
});

describe('settings tabs', () => {
  it('lists its rows in the product order', () => {
    const order = ['appearance', 'models', 'skills', 'voice', 'remote', 'memory', 'personas'];
    const keys = SETTINGS_TABS.map((t) => t.key);
    expect(keys).toEqual(order.filter((k) => keys.includes(k)));
  });

  it('offers Remote only inside the shell, and a requested absent tab opens General', () => {
    expect(openingTab('remote')).toBe('appearance');
    expect(openingTab('personas')).toBe('appearance');
    expect(openingTab('nonsense')).toBe('appearance');
    installFakeShell();
    expect(openingTab('remote')).toBe('remote');
    expect(openingTab('voice')).toBe('voice');
  });

  it('offers Personas only while its flag is on', () => {
    const keys = () => presentTabs().map((t) => t.key);
    expect(keys()).not.toContain('personas');
    localStorage.setItem('vyx.flag.personas', '1');
    try {
      expect(keys()).toContain('personas');
      expect(openingTab('personas')).toBe('personas');
    } finally {
      localStorage.removeItem('vyx.flag.personas');
    }
  });

  it('opens at the requested tab and then follows only clicks', async () => {
    const view = render(<SettingsView initialTab="voice" {...props} />);
    await act(settle);
    expect(view.getByTestId('settings').getAttribute('data-tab')).toBe('voice');
    const labels = [...view.container.querySelectorAll('.settings-tab')].map((b) => b.textContent);
    expect(labels).toEqual(expect.arrayContaining(['General', 'Voice input']));
    expect(labels).not.toContain('Remote');
    view.rerender(<SettingsView initialTab="appearance" {...props} />);
    expect(view.getByTestId('settings').getAttribute('data-tab')).toBe('voice');
    await act(async () => {
      fireEvent.click(view.getByText('General'));
      await settle();
    });
    expect(view.getByTestId('settings').getAttribute('data-tab')).toBe('appearance');
  });
});
