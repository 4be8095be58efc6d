import { useText } from '../composerText';
import { useI18n } from '../../i18n/useI18n';
import { noticesCatalog } from '../../i18n/feature/noticesCatalog';
import type { Skill } from './skillText';

type NoticesKey = Parameters<typeof noticesCatalog.translate>[1];
const SCOPE_KEYS: Record<string, NoticesKey> = { global: 'skills.scope.global', project: 'skills.scope.project' };

export function SkillChooser({
  matches,
  highlight,
  onHighlight,
  onChoose,
}: {
  matches: Skill[] | null;
  highlight: number;
  onHighlight: (index: number) => void;
  onChoose: (skill: Skill) => void;
}) {
  const t = useText();
  const ta = noticesCatalog.useFeatureI18n();
  if (matches === null) return <div className="skill-chooser muted">{t('composer.loadingSkills')}</div>;
  if (matches.length === 0) return <div className="skill-chooser muted">{t('composer.noMatchingSkills')}</div>;
  return (
    <ul className="skill-chooser" role="listbox" data-testid="skill-chooser">
      {matches.map((skill, i) => (
        <li
          key={skill.name}
          role="option"
          aria-selected={i === highlight}
          className={i === highlight ? 'highlighted' : undefined}
          onMouseEnter={() => onHighlight(i)}
          onMouseDown={(e) => {
            e.preventDefault();
            onChoose(skill);
          }}
        >
          <span className="skill-name">/{skill.name}</span>
          <span className="skill-description muted">{skill.description}</span>
          {skill.scope && (
            <span className="skill-scope badge">
              {SCOPE_KEYS[skill.scope] ? ta(SCOPE_KEYS[skill.scope]) : skill.scope}
            </span>
          )}
        </li>
      ))}
    </ul>
  );
}
