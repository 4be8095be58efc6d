import { useEffect, useState } from 'react';
import { sessionSkills } from '../../api/sessions';
import type { Skill } from './skillText';

/** The session's enabled skills, read afresh each time the chooser opens; null while unknown. */
export function useSkillList(open: boolean, sessionId: string, workspace: string | undefined): Skill[] | null {
  const [skills, setSkills] = useState<Skill[] | null>(null);
  useEffect(() => {
    if (!open) {
      setSkills(null);
      return;
    }
    let current = true;
    sessionSkills(sessionId, workspace).then(
      (list: any) =>
        current && setSkills((Array.isArray(list) ? list : []).filter((s: Skill) => s && s.enabled === true)),
      () => current && setSkills([]),
    );
    return () => {
      current = false;
    };
  }, [open, sessionId, workspace]);
  return skills;
}
