import type { ReactNode } from 'react';
import { isDesktopShell } from '../boot/platform';
import { remoteCatalog } from '../i18n/feature/remoteCatalog';
import { translateMain } from '../i18n/useI18n';
import type { Locale } from '../i18n/locales';
import { personasFlagOn } from '../shared/storage';
import {
  GeneralTab,
  MemoryTab,
  ModelsTabScreen,
  PersonasTabScreen,
  RemoteTab,
  SkillsTab,
  VoiceTab,
} from './tabScreens';
import type { Updater } from './useUpdater';

export interface TabContext {
  updater: Updater;
  onOpenPersona: (id: string) => void;
  onCreateSkill: (description?: string) => void;
}

export interface SettingsTab {
  key: string;
  label: (locale: Locale) => string;
  icon: string;
  present: () => boolean;
  body: (ctx: TabContext) => ReactNode;
}

const always = () => true;
const main = (key: Parameters<typeof translateMain>[1]) => (locale: Locale) => translateMain(locale, key);

// Rows are in the product's tab order (General, Models, Skills, Voice, Remote, Memory, Personas);
// each screen adds its own row in its place. Personas is present only while personasFlagOn().
export const SETTINGS_TABS: readonly SettingsTab[] = [
  {
    key: 'appearance',
    label: main('settings.general'),
    icon: 'sliders',
    present: always,
    body: (c) => <GeneralTab updater={c.updater} />,
  },
  { key: 'models', label: main('settings.models'), icon: 'code', present: always, body: () => <ModelsTabScreen /> },
  {
    key: 'skills',
    label: main('settings.skills'),
    icon: 'book',
    present: always,
    body: (c) => <SkillsTab onCreateSkill={c.onCreateSkill} />,
  },
  { key: 'voice', label: main('settings.voice'), icon: 'mic', present: always, body: () => <VoiceTab /> },
  {
    key: 'remote',
    label: (l) => remoteCatalog.translate(l, 'tab'),
    icon: 'plug',
    present: isDesktopShell,
    body: () => <RemoteTab />,
  },
  { key: 'memory', label: main('settings.memory'), icon: 'archive', present: always, body: () => <MemoryTab /> },
  {
    key: 'personas',
    label: main('settings.personas'),
    icon: 'sparkle',
    present: personasFlagOn,
    body: (c) => <PersonasTabScreen onOpenPersona={c.onOpenPersona} />,
  },
];

export const presentTabs = () => SETTINGS_TABS.filter((tab) => tab.present());

/** The requested tab when it is present now, else General. */
export function openingTab(requested: string | undefined): string {
  return presentTabs().some((tab) => tab.key === requested) ? (requested as string) : 'appearance';
}
