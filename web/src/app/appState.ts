// The window's own state beside the conversation: which view shows, the side panels, the session's
// inbox and the values handed to the composer. Changed only through the typed actions below.
import type { InboxItem } from '../cards/types';
import type { TrustRequest } from '../prompts/promptItems';
import { EMPTY_MODEL_SETTINGS, readModelSettings, type ModelSettings } from '../shell/settingsRecord';
import type { ToastState } from '../shell/AutomationToast';
import type { Attachment } from '../transcript/types';
import type { View } from './view';

export interface Prefill {
  text: string;
  attachments?: Attachment[];
  /** Grows with each prefill, so the same text can be handed over twice. */
  nonce: number;
}

export interface AppState {
  view: View;
  settingsTab: string;
  personaView: string | null;
  scheduledOpenId: string | null;
  branch: string | null;
  /** The folder gate was raised to start a new project. */
  newProject: boolean;
  mode: string;
  modelSettings: ModelSettings;
  trust: TrustRequest | null;
  pendingInbox: InboxItem[];
  unattended: boolean;
  railHidden: boolean;
  railKey: number;
  artifactCount: number;
  /** An open request for the rail's access section, for the session it was made in. */
  access: { key: number; sessionId: string };
  collapsed: boolean;
  peek: boolean;
  /** The collapsed flag to restore when a preview closes; null when no preview collapsed it. */
  savedCollapse: boolean | null;
  searchOpen: boolean;
  prefill: Prefill | undefined;
  followKey: number;
  onboardingAsked: boolean;
  toast: ToastState | null;
}

export type AppAction =
  | { type: 'view/show'; view: View }
  | { type: 'view/settings'; tab?: string }
  | { type: 'view/scheduled'; openId: string | null }
  | { type: 'view/persona'; id: string }
  | { type: 'folder/chosen'; branch: string | null }
  | { type: 'folder/newProject' }
  | { type: 'folder/branch'; branch: string | null }
  | { type: 'mode/set'; mode: string }
  | { type: 'settings/read'; record: unknown }
  | { type: 'trust/set'; trust: TrustRequest | null }
  | { type: 'inbox/pending'; items: InboxItem[] }
  | { type: 'inbox/dropKind'; kind: string }
  | { type: 'unattended/set'; value: boolean }
  | { type: 'rail/hidden'; hidden: boolean }
  | { type: 'rail/toggle' }
  | { type: 'rail/refresh' }
  | { type: 'rail/artifacts'; count: number }
  | { type: 'rail/openAccess'; sessionId: string }
  | { type: 'sidebar/toggle' }
  | { type: 'sidebar/peek'; value: boolean }
  | { type: 'preview/changed'; open: boolean }
  | { type: 'search/open'; value: boolean }
  | { type: 'prefill/set'; text: string; attachments?: Attachment[] }
  | { type: 'follow/bump' }
  | { type: 'onboarding/ask'; value: boolean }
  | { type: 'toast/set'; toast: ToastState | null };

export const initialAppState = (collapsed: boolean): AppState => ({
  view: 'session',
  settingsTab: 'appearance',
  personaView: null,
  scheduledOpenId: null,
  branch: null,
  newProject: false,
  mode: 'interactive',
  modelSettings: EMPTY_MODEL_SETTINGS,
  trust: null,
  pendingInbox: [],
  unattended: false,
  railHidden: false,
  railKey: 0,
  artifactCount: 0,
  access: { key: 0, sessionId: '' },
  collapsed,
  peek: false,
  savedCollapse: null,
  searchOpen: false,
  prefill: undefined,
  followKey: 0,
  onboardingAsked: false,
  toast: null,
});

/** Leaving a view: the automation to open belongs to the Scheduled view, a spent prefill to the composer. */
function show(s: AppState, view: View): AppState {
  return {
    ...s,
    view,
    scheduledOpenId: view === 'scheduled' ? s.scheduledOpenId : null,
    prefill: view === 'session' ? s.prefill : undefined,
  };
}

export function appReducer(s: AppState, a: AppAction): AppState {
  switch (a.type) {
    case 'view/show':
      return show(s, a.view);
    case 'view/settings':
      return { ...show(s, 'settings'), settingsTab: a.tab ?? s.settingsTab };
    case 'view/scheduled':
      return { ...show(s, 'scheduled'), scheduledOpenId: a.openId };
    case 'view/persona':
      return { ...show(s, 'persona'), personaView: a.id };
    case 'folder/chosen':
      return { ...s, branch: a.branch, newProject: false };
    case 'folder/newProject':
      return { ...show(s, 'session'), branch: null, newProject: true };
    case 'folder/branch':
      return { ...s, branch: a.branch };
    case 'mode/set':
      return { ...s, mode: a.mode };
    case 'settings/read':
      return { ...s, modelSettings: readModelSettings(a.record, s.modelSettings) };
    case 'trust/set':
      return { ...s, trust: a.trust };
    case 'inbox/pending':
      return { ...s, pendingInbox: a.items };
    case 'inbox/dropKind':
      return { ...s, pendingInbox: s.pendingInbox.filter((i) => i.kind !== a.kind) };
    case 'unattended/set':
      return { ...s, unattended: a.value };
    case 'rail/hidden':
      return { ...s, railHidden: a.hidden };
    case 'rail/toggle':
      return { ...s, railHidden: !s.railHidden };
    case 'rail/refresh':
      return { ...s, railKey: s.railKey + 1 };
    case 'rail/artifacts':
      return { ...s, artifactCount: a.count };
    case 'rail/openAccess':
      return { ...s, railHidden: false, access: { key: s.access.key + 1, sessionId: a.sessionId } };
    case 'sidebar/toggle':
      return { ...s, savedCollapse: null, peek: false, collapsed: !s.collapsed };
    case 'sidebar/peek':
      return { ...s, peek: a.value };
    case 'preview/changed':
      if (a.open) return { ...s, savedCollapse: s.savedCollapse ?? s.collapsed, peek: false, collapsed: true };
      return s.savedCollapse === null ? s : { ...s, collapsed: s.savedCollapse, savedCollapse: null };
    case 'search/open':
      return { ...s, searchOpen: a.value };
    case 'prefill/set':
      return { ...s, prefill: { text: a.text, attachments: a.attachments, nonce: (s.prefill?.nonce ?? 0) + 1 } };
    case 'follow/bump':
      return { ...s, followKey: s.followKey + 1 };
    case 'onboarding/ask':
      return { ...s, onboardingAsked: a.value };
    case 'toast/set':
      return { ...s, toast: a.toast };
  }
}
