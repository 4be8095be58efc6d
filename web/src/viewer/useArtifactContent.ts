import { useEffect, useState } from 'react';
import { readArtifact } from '../api';
import { errorText } from './artifactFormat';
import type { ArtifactContent } from './artifactTypes';

/** The content of one artifact; a failed read becomes content with its error, never endless loading. */
export function useArtifactContent(sessionId: string, path: string, reloadKey: number): ArtifactContent | null {
  const [content, setContent] = useState<ArtifactContent | null>(null);
  useEffect(() => {
    let current = true;
    setContent(null);
    readArtifact(sessionId, path).then(
      (answer: any) =>
        current && setContent(answer && typeof answer === 'object' ? answer : { kind: 'text', content: '' }),
      (error) => current && setContent({ kind: 'text', error: errorText(error) }),
    );
    return () => {
      current = false;
    };
  }, [sessionId, path, reloadKey]);
  return content;
}
