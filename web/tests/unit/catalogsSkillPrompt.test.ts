import { describe, expect, it } from 'vitest';
import { createSkillPrompt } from '../../src/app/createSkillPrompt';

describe('create-skill prompt', () => {
  it.each([
    ['en', undefined, 'Build a new skill for me: (describe what the skill should do)'],
    ['en', '', 'Build a new skill for me: (describe what the skill should do)'],
    ['en', '   ', 'Build a new skill for me: (describe what the skill should do)'],
    ['en', '  Summarize {my} inbox ', 'Build a new skill for me: Summarize {my} inbox'],
    ['fr', 'trier mes notes', 'Crée une nouvelle compétence pour moi : trier mes notes'],
    ['ja', undefined, '新しいスキルを作ってください：（スキルで行うことを説明してください）'],
  ])('%s with %j gives %s', (locale, description, expected) => {
    expect(createSkillPrompt(locale, description)).toBe(expected);
  });
});
