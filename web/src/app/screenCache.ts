// What the window showed when it was last used, kept so that the next start paints it at once: the
// conversation list, the conversation that was open, and what the sidebar needs to lay the list out
// the same way. It is a picture only: nothing in it is acted on until the agent server has
// answered, and the server's answers replace it and are written back.
import type { PersonaSummary } from '../api/personas';
import type { SessionSummary } from '../api/sessions';
import { readStored, writeStored } from '../shell/storage';
import { sessionTime } from './agents';

export const SCREEN_CACHE_KEY = 'tenvora:last-screen';
/** Raised whenever the stored form changes: a picture of another form starts a fresh page. */
export const SCREEN_CACHE_VERSION = 1;
/** The newest conversations kept; a longer list is drawn from the server once it answers. */
export const CACHED_SESSIONS_MAX = 200;

export interface OpenConversation {
  agent: string;
  sessionId: string;
  workspace: string | null;
}

export interface AutomationSummary {
  id: string;
  title: string;
  schedule: string;
  unseen_runs: number;
  unseen_failed: boolean;
}

export interface SidebarPicture {
  layout: 'grouped' | 'flat' | null;
  peek: number | null;
  personas: PersonaSummary[] | null;
  automations: AutomationSummary[];
}

export interface ScreenCache {
  sessions: SessionSummary[];
  open: OpenConversation | null;
  sidebar: SidebarPicture;
}

export const EMPTY_SIDEBAR_PICTURE: SidebarPicture = { layout: null, peek: null, personas: null, automations: [] };
const EMPTY: ScreenCache = { sessions: [], open: null, sidebar: EMPTY_SIDEBAR_PICTURE };

// Field readers: each gives the value, or throws when the stored value has another type, so that
// anything not written by this version of the page is dropped whole rather than half-believed.
class Corrupt extends Error {}
type Fields = Record<string, unknown>;
const object = (v: unknown): Fields => {
  if (!v || typeof v !== 'object' || Array.isArray(v)) throw new Corrupt();
  return v as Fields;
};
const array = (v: unknown): unknown[] => {
  if (!Array.isArray(v)) throw new Corrupt();
  return v;
};
function typed<T>(v: unknown, kind: 'string' | 'boolean' | 'number'): T | undefined {
  if (v === undefined) return undefined;
  if (typeof v !== kind || (kind === 'number' && !Number.isFinite(v))) throw new Corrupt();
  return v as T;
}
const text = (v: unknown) => typed<string>(v, 'string');
const flag = (v: unknown) => typed<boolean>(v, 'boolean');
const count = (v: unknown) => typed<number>(v, 'number');
const id = (v: unknown) => {
  const value = text(v);
  if (!value) throw new Corrupt();
  return value;
};
// Present keys only: a summary written back reads the same as the server's.
const defined = <T extends object>(record: T): T =>
  Object.fromEntries(Object.entries(record).filter(([, v]) => v !== undefined)) as T;

function session(v: unknown): SessionSummary {
  const s = object(v);
  const subscriptions = s.subscriptions === undefined ? undefined : array(s.subscriptions).map(id);
  return defined({
    session_id: id(s.session_id),
    title: text(s.title),
    agent: text(s.agent),
    workspace: text(s.workspace),
    updated_at: text(s.updated_at),
    pinned: flag(s.pinned),
    archived: flag(s.archived),
    attention: count(s.attention),
    liveness: text(s.liveness),
    origin: text(s.origin),
    origin_label: text(s.origin_label),
    subscriptions,
  });
}

function persona(v: unknown): PersonaSummary {
  const p = object(v);
  return defined({
    id: id(p.id),
    name: text(p.name),
    enabled: flag(p.enabled),
    surfaced: flag(p.surfaced),
    default: flag(p.default),
    icon: text(p.icon),
    family: text(p.family),
    tagline: text(p.tagline),
    needs_workspace: flag(p.needs_workspace),
  });
}

function automation(v: unknown): AutomationSummary {
  const a = object(v);
  return {
    id: id(a.id),
    title: text(a.title) ?? '',
    schedule: text(a.schedule) ?? '',
    unseen_runs: count(a.unseen_runs) ?? 0,
    unseen_failed: flag(a.unseen_failed) ?? false,
  };
}

function openConversation(v: unknown): OpenConversation | null {
  if (v === null) return null;
  const o = object(v);
  const workspace = o.workspace === null ? null : (text(o.workspace) ?? null);
  return { agent: id(o.agent), sessionId: id(o.sessionId), workspace };
}

function sidebarPicture(v: unknown): SidebarPicture {
  const s = object(v);
  const layout = s.layout === null ? null : text(s.layout);
  if (layout !== null && layout !== 'grouped' && layout !== 'flat') throw new Corrupt();
  const peek = s.peek === null ? null : count(s.peek);
  return {
    layout,
    peek: peek !== null && peek !== undefined && peek > 0 ? peek : null,
    personas: s.personas === null ? null : array(s.personas).map(persona),
    automations: array(s.automations).map(automation),
  };
}

/** Reads a stored picture; anything unreadable, of another version or of another shape gives null. */
export function parseScreenCache(stored: string | null): ScreenCache | null {
  if (stored === null) return null;
  try {
    const value = object(JSON.parse(stored));
    if (value.version !== SCREEN_CACHE_VERSION) return null;
    return {
      sessions: array(value.sessions).map(session),
      open: openConversation(value.open),
      sidebar: sidebarPicture(value.sidebar),
    };
  } catch {
    return null;
  }
}

/** The picture the last window left, or null for a fresh page (none, corrupt, or of another version). */
export function readScreenCache(): ScreenCache | null {
  return parseScreenCache(readStored(SCREEN_CACHE_KEY));
}

/** The listed conversations, newest first when there are too many, in the server's order. */
function keptSessions(sessions: readonly SessionSummary[]): SessionSummary[] {
  const listed = sessions.filter((s) => typeof s?.session_id === 'string' && !s.session_id.startsWith('__'));
  if (listed.length <= CACHED_SESSIONS_MAX) return listed;
  const newest = new Set(
    [...listed].sort((a, b) => sessionTime(b.updated_at) - sessionTime(a.updated_at)).slice(0, CACHED_SESSIONS_MAX),
  );
  return listed.filter((s) => newest.has(s));
}

// Keeps the entries a reader would accept; one odd summary from the server does not cost the rest.
function readable<T>(values: readonly unknown[], read: (v: unknown) => T): T[] {
  const out: T[] = [];
  for (const v of values) {
    try {
      out.push(read(v));
    } catch {
      // drawn from the server only
    }
  }
  return out;
}

/** Replaces the parts given and keeps the others. Only what the agent server gave belongs here. */
export function rememberScreen(part: Partial<ScreenCache>): void {
  const next = { ...(readScreenCache() ?? EMPTY), ...part };
  const { personas, automations } = next.sidebar;
  const text = JSON.stringify({
    version: SCREEN_CACHE_VERSION,
    sessions: readable(keptSessions(next.sessions), session),
    open: next.open?.agent && next.open.sessionId ? next.open : null,
    sidebar: {
      ...next.sidebar,
      personas: personas === null ? null : readable(personas, persona),
      automations: readable(automations, automation),
    },
  });
  if (readStored(SCREEN_CACHE_KEY) !== text) writeStored(SCREEN_CACHE_KEY, text);
}
