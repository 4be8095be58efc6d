import { catalogB } from '../i18n/feature/catalogB';

// Without a description the prompt carries a hint that the user replaces before sending.
export function createSkillPrompt(locale: string, description?: string): string {
  const text = description?.trim();
  return text
    ? catalogB.translate(locale, 'skills.buildWithDescription', { description: text })
    : catalogB.translate(locale, 'skills.buildPrompt');
}
