export interface PersonaRow {
  id: string;
  name?: string;
  tagline?: string;
  enabled?: boolean;
  surfaced?: boolean;
  default?: boolean;
  builtin?: boolean;
}

export interface ConsentEntry {
  id?: string;
  name?: string;
  description?: string;
  tools?: string[];
  risk?: string[];
  connectors?: boolean;
  messaging?: boolean;
  mcp?: string[];
  recommended_mode?: string;
}

/** Open (not archived) conversations of one agent: disabling it archives them. */
export function openConversations(sessions: Array<{ agent?: string; archived?: boolean }>, personaId: string): number {
  return sessions.filter((s) => s.agent === personaId && !s.archived).length;
}

export function disableWarning(n: number): string {
  return `Disabling archives its ${n} ${n === 1 ? 'conversation' : 'conversations'} — they stay available under “Show archived”.`;
}

export const consentTools = (entry: ConsentEntry) => `Tools: ${entry.tools?.length ? entry.tools.join(', ') : '—'}`;

/** The risk line of an installed persona's consent card. */
export function consentRisk(entry: ConsentEntry): string {
  let line = `Risk: ${entry.risk?.length ? entry.risk.join(', ') : 'read'}`;
  if (entry.connectors) line += ' · connectors';
  if (entry.messaging) line += ' · messaging';
  if (entry.mcp?.length) line += ` · mcp: ${entry.mcp.join(', ')}`;
  return line;
}

export const installRecord = (source: 'git' | 'dir', text: string) =>
  source === 'git' ? { git_url: text.trim() } : { dir: text.trim() };
