import type { PersonaSummary } from '../api/personas';

export const MAIN_AGENT = 'fennim';

const personaOf = (agent: string, personas: PersonaSummary[] | null) => personas?.find((p) => p.id === agent);

/** Agents of the code family work inside a project folder; without a known persona only "code" does. */
export function worksInProjectFolder(agent: string, personas: PersonaSummary[] | null): boolean {
  const persona = personaOf(agent, personas);
  return persona ? persona.family === 'code' : agent === 'code';
}

export function needsWorkspace(agent: string, personas: PersonaSummary[] | null): boolean {
  const persona = personaOf(agent, personas);
  if (persona && typeof persona.needs_workspace === 'boolean') return persona.needs_workspace;
  return agent === MAIN_AGENT || agent === 'code';
}

export function sessionTime(updatedAt: unknown): number {
  const asDate = Date.parse(String(updatedAt ?? ''));
  if (!Number.isNaN(asDate)) return asDate;
  const asNumber = Number(updatedAt);
  return Number.isFinite(asNumber) ? asNumber : 0;
}
