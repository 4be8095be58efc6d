import type { TextKey } from '../composerText';

export interface StartCard {
  id: 'folder' | 'hubspot' | 'githubSlack';
  title: TextKey;
  line: TextKey;
  prompt: TextKey;
  connectors: readonly string[];
}

export const START_CARDS: readonly StartCard[] = [
  { id: 'folder', title: 'start.folderTitle', line: 'start.folderLine', prompt: 'start.promptFolder', connectors: [] },
  {
    id: 'hubspot',
    title: 'start.hubspotTitle',
    line: 'start.hubspotLine',
    prompt: 'start.promptHubspot',
    connectors: ['hubspot'],
  },
  {
    id: 'githubSlack',
    title: 'start.githubTitle',
    line: 'start.githubLine',
    prompt: 'start.promptGithubSlack',
    connectors: ['github', 'slack'],
  },
];

/** Names of the session's enabled connectors, from either answer shape. */
export function enabledConnectors(answer: any): Set<string> {
  const list = Array.isArray(answer?.connected)
    ? answer.connected
    : Array.isArray(answer?.connections)
      ? answer.connections
      : [];
  return new Set(
    list
      .filter((c: any) => c && c.enabled === true && c.connected !== false)
      .map((c: any) => String(c.connector ?? c.name ?? '')),
  );
}
