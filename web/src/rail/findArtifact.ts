import type { ArtifactEntry } from '../viewer/artifactTypes';
import { kindFromName } from '../viewer/artifactFormat';

/** The entry a link names: same path, a path ending in "/" + it, or the same name. */
export function findArtifact(list: readonly ArtifactEntry[], path: string): ArtifactEntry | undefined {
  return list.find((a) => a.path === path || a.path.endsWith(`/${path}`) || a.name === path);
}

export function entryFromPath(path: string): ArtifactEntry {
  const name = path.replace(/\/+$/, '').split('/').pop() || path;
  return { path, name, kind: kindFromName(name), size: 0, modified_at: 0 };
}
