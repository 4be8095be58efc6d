import { useCallback, useEffect, useRef, useState } from 'react';
import { getArtifacts } from '../api';
import type { ArtifactEntry } from '../viewer/artifactTypes';

const readList = (sessionId: string): Promise<ArtifactEntry[]> =>
  getArtifacts(sessionId).then(
    (list) => (Array.isArray(list) ? (list as ArtifactEntry[]) : []),
    () => [],
  );

/** The session's artifacts, read on activation, session change and refresh key; a failure is an empty list. */
export function useArtifactList(sessionId: string, enabled: boolean, refreshKey: unknown) {
  const [list, setList] = useState<ArtifactEntry[]>([]);
  const generation = useRef(0);
  const reload = useCallback(async () => {
    const mine = ++generation.current;
    const fresh = await readList(sessionId);
    if (mine === generation.current) setList(fresh);
    return fresh;
  }, [sessionId]);
  useEffect(() => {
    if (enabled) void reload();
    else setList([]);
  }, [enabled, reload, refreshKey]);
  return { list, reload };
}
