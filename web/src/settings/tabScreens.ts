// Each Settings tab arrives when it is first opened.
import { loadEveryLocale } from '../i18n/localeLoading';
import { lazyScreen } from '../shared/lazy/lazyScreen';

// General holds the language list: the locales' texts come with it, so that a pick switches at once.
export const GeneralTab = lazyScreen(() => {
  void loadEveryLocale();
  return import('./GeneralSettings').then((m) => m.GeneralSettings);
}, 'panel');
export const ModelsTabScreen = lazyScreen(() => import('../models/ModelsTab').then((m) => m.ModelsTab), 'panel');
export const SkillsTab = lazyScreen(() => import('../memory/SkillsSettings').then((m) => m.SkillsSettings), 'panel');
export const VoiceTab = lazyScreen(() => import('./VoiceSettings').then((m) => m.VoiceSettings), 'panel');
export const RemoteTab = lazyScreen(() => import('../remote/RemoteSettings').then((m) => m.RemoteSettings), 'panel');
export const MemoryTab = lazyScreen(() => import('../memory/MemorySettings').then((m) => m.MemorySettings), 'panel');
export const PersonasTabScreen = lazyScreen(() => import('../memory/PersonasTab').then((m) => m.PersonasTab), 'panel');
