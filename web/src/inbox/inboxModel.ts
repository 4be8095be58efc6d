import { MAIN_AGENT } from '../shared/agents';
import { agentLabel } from '../shared/agentLabel';

export interface Binding {
  name?: string;
  channel?: string | null;
  target?: string;
}

export interface RecentChannel {
  channel: string;
  name?: string;
}

export interface PersonaRef {
  id: string;
  name?: string;
  icon?: string;
}

export type KindFilter = 'all' | 'approval' | 'question';

type Agented = { session_agent?: unknown; [field: string]: unknown };

export const itemAgent = (item: Agented) =>
  typeof item.session_agent === 'string' && item.session_agent ? item.session_agent : MAIN_AGENT;

/** The agents of the items in the order they first appear, with their labels. */
export function agentFilters(items: Agented[], personas: PersonaRef[], mainLabel: string) {
  const seen: string[] = [];
  for (const item of items) {
    const agent = itemAgent(item);
    if (!seen.includes(agent)) seen.push(agent);
  }
  return seen.map((id) => ({ id, label: agentLabel(personas.find((p) => p.id === id)?.name, id, mainLabel) }));
}

export function filterItems<T extends Agented>(items: T[], kind: KindFilter, agent: string | null): T[] {
  return items.filter(
    (item) => (kind === 'all' || item.kind === kind) && (agent === null || itemAgent(item) === agent),
  );
}

export const bindingAddress = (b: Binding) => `${b.channel}:${b.target ?? ''}`;

/** The pending tab shows the first binding that has a channel. */
export const routingTarget = (bindings: Binding[]) => {
  const found = bindings.find((b) => Boolean(b.channel));
  return found ? bindingAddress(found) : null;
};

/** "#name" when a recent channel has the address (with or without its platform), else the address itself. */
export function channelDisplay(address: string, recents: RecentChannel[]): string {
  const bare = address.slice(address.indexOf(':') + 1);
  const known = recents.find((r) => (r.channel === address || r.channel === bare) && r.name);
  return known ? `#${known.name}` : address;
}

/** A typed destination: "platform:target[:rest]", or a bare Slack target. */
export function parseDestination(draft: string): { platform: string; target: string } {
  const text = draft.trim();
  const colon = text.indexOf(':');
  if (colon < 0) return { platform: 'slack', target: text };
  const rest = text.slice(colon + 1);
  const next = rest.indexOf(':');
  return { platform: text.slice(0, colon), target: next < 0 ? rest : rest.slice(0, next) };
}

export interface SlackConnector {
  connected?: boolean;
  approval_owner_ids?: string[];
  workspaces?: Array<{ team_id?: string; approval_owner_ids?: string[] }>;
}

/** Whether a Slack destination lacks approval owners; other platforms and blank targets are not checked. */
export function lacksApprovalOwner(
  destination: { platform: string; target: string },
  slack: SlackConnector | undefined,
): boolean {
  if (destination.platform !== 'slack' || destination.target === '') return false;
  const slash = destination.target.indexOf('/');
  const owners =
    slash >= 0
      ? slack?.workspaces?.find((w) => w.team_id === destination.target.slice(0, slash))?.approval_owner_ids
      : slack?.approval_owner_ids;
  return !owners || owners.length === 0;
}

/** One audit argument as "key=value": texts unchanged, anything else as JSON. */
export function auditArgs(args: unknown): string {
  if (!args || typeof args !== 'object') return '';
  return Object.entries(args as Record<string, unknown>)
    .map(([k, v]) => `${k}=${typeof v === 'string' ? v : JSON.stringify(v)}`)
    .join('  ');
}

/** Only the filters that are non-empty once trimmed. */
export function auditQuery(fields: { session_id: string; connector: string; tool: string }, limit = 150) {
  const query: Record<string, string | number> = { limit };
  for (const [key, value] of Object.entries(fields)) if (value.trim()) query[key] = value.trim();
  return query;
}

export const isInternalSession = (id: string) => id.startsWith('__');
