import type { PersonaSummary } from '../api/personas';
import type { SessionSummary } from '../api/sessions';
import { agentLabel } from '../shell/agentLabel';
import { baseName } from '../shared/baseName';

export interface PaletteRow {
  session: SessionSummary;
  title: string;
  secondary: string;
  pinned: boolean;
}

export function secondaryLabel(session: SessionSummary, personas: PersonaSummary[] | null, mainLabel: string): string {
  const agent = session.agent || 'fennim';
  const persona = personas?.find((p) => p.id === agent);
  if (persona?.family === 'code' && session.workspace) return baseName(session.workspace);
  return agentLabel(persona?.name, agent, mainLabel);
}

const newestFirst = (a: PaletteRow, b: PaletteRow) =>
  String(b.session.updated_at ?? '').localeCompare(String(a.session.updated_at ?? ''));

/** Matching sessions: pinned ones first, then the rest, each newest first. */
export function paletteRows(
  sessions: SessionSummary[],
  query: string,
  personas: PersonaSummary[] | null,
  mainLabel: string,
) {
  const q = query.trim().toLowerCase();
  const rows = sessions
    .filter((s) => s && typeof s.session_id === 'string' && !s.session_id.startsWith('__') && !s.archived)
    .map((s) => ({
      session: s,
      title: s.title || s.session_id,
      secondary: secondaryLabel(s, personas, mainLabel),
      pinned: Boolean(s.pinned),
    }))
    .filter((r) => !q || r.title.toLowerCase().includes(q) || r.secondary.toLowerCase().includes(q));
  return {
    pinned: rows.filter((r) => r.pinned).sort(newestFirst),
    recent: rows.filter((r) => !r.pinned).sort(newestFirst),
  };
}
