export interface Skill {
  name: string;
  description?: string;
  scope?: string;
  enabled?: boolean;
}

/** The chooser's query, or null while it is closed. */
export function chooserQuery(text: string, chosen: Skill | null, sessionId: string): string | null {
  if (chosen || !sessionId) return null;
  const match = /^\/(\S*)$/.exec(text);
  return match ? match[1].toLowerCase() : null;
}

export const keepsSkill = (text: string, skill: Skill) =>
  text === `/${skill.name}` || text.startsWith(`/${skill.name} `);

export const matchingSkills = (skills: readonly Skill[], query: string) =>
  skills.filter((s) => s.name.toLowerCase().includes(query));

/** What is sent: the text without "/name" when a skill is chosen, trimmed. */
export const messageText = (text: string, chosen: Skill | null) =>
  (chosen ? text.slice(chosen.name.length + 1) : text).trim();
