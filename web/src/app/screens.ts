// The screens the app shows besides the conversation, and the search palette: each arrives with
// its first use, so the first screen carries only the frame, the sidebar and the composer.
import { lazyScreen } from '../shared/lazy/lazyScreen';

export const SettingsScreen = lazyScreen(() => import('../settings/SettingsView').then((m) => m.SettingsView));
export const IntegrationsScreen = lazyScreen(() =>
  import('../integrations/IntegrationsPage').then((m) => m.IntegrationsPage),
);
export const ScheduledScreen = lazyScreen(() => import('../scheduled/ScheduledPage').then((m) => m.ScheduledPage));
export const InboxScreen = lazyScreen(() => import('../inbox/InboxPage').then((m) => m.InboxPage));
export const AuditScreen = lazyScreen(() => import('../inbox/AuditPage').then((m) => m.AuditPage));
export const PersonaScreen = lazyScreen(() => import('../memory/PersonaPage').then((m) => m.PersonaPage));
export const SearchPalette = lazyScreen(() => import('../palette/SearchPalette').then((m) => m.SearchPalette), 'slot');
export const OnboardingScreen = lazyScreen(
  () => import('../onboarding/OnboardingDialog').then((m) => m.OnboardingDialog),
  'dialog',
);
