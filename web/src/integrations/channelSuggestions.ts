export interface RecentChannel {
  channel: string;
  name?: string;
  last_text?: string;
  last_from?: string;
}

export interface SlackWorkspace {
  team: string;
  name: string;
}

export interface LiveChannel {
  address: string;
  name: string;
  workspace?: string;
  isPrivate?: boolean;
  isMember?: boolean;
}

export const MAX_LIVE_RESULTS = 12;

/** Workspaces to search: none without Slack, one per relayed workspace, else the manual one. */
export function slackWorkspaces(connectors: Array<Record<string, any>>): SlackWorkspace[] {
  const slack = connectors.find((c) => c.name === 'slack');
  if (!slack || !slack.connected) return [];
  if (slack.mode === 'relay')
    return (slack.workspaces ?? []).map((w: any) => ({ team: w.team_id, name: w.account || w.team_id }));
  return [{ team: 'default', name: slack.account || 'workspace' }];
}

/** The text to search Slack for, or null when the value is an address or a link. */
export function liveQuery(value: string): string | null {
  const q = value.trim().replace(/^#/, '');
  return !q || q.includes(':') || q.includes('/') ? null : q;
}

export const slackAddress = (team: string, channel: string) =>
  team === 'default' ? `slack:${channel}` : `slack:${team}/${channel}`;

export function recentMatches(recent: RecentChannel[], value: string): RecentChannel[] {
  const q = value.trim().toLowerCase();
  if (!q) return recent;
  return recent.filter((r) =>
    [r.channel, r.name ?? '', r.last_text ?? ''].some((text) => text.toLowerCase().includes(q)),
  );
}

/** Live results in workspace order, cut to the limit, without those already listed as recent. */
export function mergeLive(perWorkspace: LiveChannel[][], recent: RecentChannel[]): LiveChannel[] {
  const known = new Set(recent.map((r) => r.channel));
  return perWorkspace
    .flat()
    .slice(0, MAX_LIVE_RESULTS)
    .filter((c) => !known.has(c.address));
}
