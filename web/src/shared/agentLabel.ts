import type { PersonaSummary } from '../api/personas';
import { MAIN_AGENT } from './agents';

const SUFFIX = /\s*fennimor$/i;

export function agentLabel(name: string | undefined, id: string, mainLabel: string): string {
  if (id === MAIN_AGENT) return mainLabel;
  const text = (name ?? '').trim() || id;
  return text.replace(SUFFIX, '') || text;
}

export function agentTitle(name: string | undefined, id: string): string {
  if (id === MAIN_AGENT) return 'Fennimor';
  const text = (name ?? '').trim() || id;
  if (id === 'chat' || text === '' || SUFFIX.test(text)) return text;
  return `${text} Fennimor`;
}

const ICONS = new Set([
  'sparkle',
  'diamond',
  'chat',
  'code',
  'wrench',
  'sliders',
  'search',
  'clock',
  'folder',
  'shield',
  'table',
  'plug',
  'audit',
  'branch',
  'pencil',
]);
const AGENT_ICONS: Record<string, string> = { fennim: 'diamond', chat: 'chat', code: 'code', ops: 'wrench' };

/** An icon name, or a non-ASCII text shown as it is. */
export function agentIcon(persona: Pick<PersonaSummary, 'icon' | 'family'> | undefined): string {
  const icon = persona?.icon ?? '';
  if (ICONS.has(icon)) return icon;
  if (Object.hasOwn(AGENT_ICONS, icon)) return AGENT_ICONS[icon];
  if (/[^\x00-\x7f]/.test(icon)) return icon;
  return persona?.family === 'code' ? 'code' : 'sparkle';
}
