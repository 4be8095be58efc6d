import type { SessionRoot } from '../shared/roots/useSessionRoots';

import type { Values } from '../i18n/interpolate';

type Translate = (key: 'access.noSources' | 'access.folder.one' | 'access.folder.many', values?: Values) => string;

export const lastSegment = (path: string) =>
  path
    .replace(/[\\/]+$/, '')
    .split(/[\\/]/)
    .pop() || path;

/** Titles of the enabled sources: none, one or two in full, else two and "+N". */
export function sourcesSummary(titles: string[], t: Translate): string {
  if (titles.length === 0) return t('access.noSources');
  if (titles.length <= 2) return titles.join(', ');
  return `${titles.slice(0, 2).join(', ')} +${titles.length - 2}`;
}

export function folderSummary(
  projectScoped: boolean,
  workspace: string | undefined,
  roots: SessionRoot[],
  t: Translate,
): string {
  if (projectScoped) {
    const path = workspace || roots.find((r) => r.primary)?.path || '';
    return path ? lastSegment(path) : '';
  }
  if (roots.length === 0) return '';
  return t(roots.length === 1 ? 'access.folder.one' : 'access.folder.many', { count: roots.length });
}

export function accessSummary(titles: string[], folders: string, t: Translate): string {
  const sources = sourcesSummary(titles, t);
  return folders ? `${sources} · ${folders}` : sources;
}

/** The address a typed channel is subscribed under: as typed when already qualified, else under the connector. */
export function channelAddress(draft: string, connector: string): string {
  const trimmed = draft.trim();
  return trimmed.includes(':') || trimmed.startsWith('#') ? trimmed : `${connector}:${trimmed}`;
}

export const connectorTitleOf = (name: string, title?: string) =>
  title || (name ? name[0].toUpperCase() + name.slice(1) : name);

export interface CatalogEntry {
  name: string;
  title?: string;
  available?: boolean;
  aliases?: string[];
  blurb?: string;
  channels?: boolean;
  connected?: boolean;
  logo?: string;
  brand_color?: string;
}

/** Catalog entries that can still be added as a source, matching the query, by title. */
export function addableSources(catalog: CatalogEntry[], taken: Set<string>, query: string): CatalogEntry[] {
  const q = query.trim().toLowerCase();
  const matches = (c: CatalogEntry) =>
    !q ||
    [connectorTitleOf(c.name, c.title), c.name, ...(c.aliases ?? [])].some((text) => text.toLowerCase().includes(q));
  return catalog
    .filter((c) => c.available && !taken.has(c.name) && matches(c))
    .sort((a, b) => connectorTitleOf(a.name, a.title).localeCompare(connectorTitleOf(b.name, b.title)));
}
