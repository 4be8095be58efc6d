import { useEffect, useState, type KeyboardEvent } from 'react';
import { chooserQuery, matchingSkills, type Skill } from './skillText';
import { useSkillList } from './useSkillList';

/**
 * The skill chooser a leading "/" opens: the skills matching what follows it, the highlighted row,
 * and the keys that move through it while it is open.
 */
export function useSkillChooser(text: string, skill: Skill | null, sessionId: string, workspace?: string) {
  const [highlight, setHighlight] = useState(0);
  const query = chooserQuery(text, skill, sessionId);
  const skills = useSkillList(query !== null, sessionId, workspace);
  const matches = skills === null || query === null ? null : matchingSkills(skills, query);
  const open = query !== null;
  useEffect(() => {
    if (!open) setHighlight(0);
  }, [open]);

  /** Handles a key of the text box while the chooser is open; false when it is closed. */
  const onKey = (e: KeyboardEvent, choose: (skill: Skill) => void, dismiss: () => void) => {
    if (!open) return false;
    const rows = matches?.length ?? 0;
    if (e.key === 'ArrowDown' && rows > 0) {
      e.preventDefault();
      setHighlight((h) => Math.min(rows - 1, h + 1));
    } else if (e.key === 'ArrowUp' && rows > 0) {
      e.preventDefault();
      setHighlight((h) => Math.max(0, h - 1));
    } else if (e.key === 'Escape') {
      e.preventDefault();
      dismiss();
    } else if (e.key === 'Enter' && !e.shiftKey) {
      e.preventDefault();
      const row = matches?.[Math.min(highlight, rows - 1)];
      if (row) choose(row);
    }
    return true;
  };

  return { open, matches, highlight, setHighlight, onKey };
}
