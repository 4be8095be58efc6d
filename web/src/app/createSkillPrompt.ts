import { conversationCatalog } from '../i18n/feature/conversationCatalog';

// Without a description the prompt carries a hint that the user replaces before sending.
export function createSkillPrompt(locale: string, description?: string): string {
  const text = description?.trim();
  return text
    ? conversationCatalog.translate(locale, 'skills.buildWithDescription', { description: text })
    : conversationCatalog.translate(locale, 'skills.buildPrompt');
}
