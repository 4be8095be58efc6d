import { useState } from 'react';
import { noticesCatalog } from '../i18n/feature/noticesCatalog';
import { useI18n } from '../i18n/useI18n';
import { Icon } from '../shared/icons/Icon';
import { sourceBadge, type SkillRecord } from './skillModel';

interface Props {
  skill: SkillRecord;
  onEdit: () => void;
  onDelete: () => void;
  onToggle: (enabled: boolean) => void;
  onReveal: () => void;
}

export function SkillRow({ skill, onEdit, onDelete, onToggle, onReveal }: Props) {
  const { t } = useI18n();
  const ta = noticesCatalog.useFeatureI18n();
  const [armed, setArmed] = useState(false);
  const badge = sourceBadge(skill.source, ta('skills.source.uploaded'));
  const files = Number(skill.files) || 0;
  const enabled = skill.enabled !== false;
  return (
    <li className="skill-row" data-testid="skill-row" data-name={skill.name}>
      <div className="skill-main">
        <div className="skill-title">
          <strong className={enabled ? '' : 'faded'}>{skill.name}</strong>
          {badge && (
            <span className="badge" data-testid="skill-source">
              {badge}
            </span>
          )}
          {files > 0 && (
            <button type="button" className="link-button" title={t('skills.showFolder')} onClick={onReveal}>
              <Icon name="folder" /> {t(files === 1 ? 'skills.fileCount' : 'skills.filesCount', { count: files })}
            </button>
          )}
        </div>
        {skill.description && <p className="muted">{skill.description}</p>}
      </div>
      <button
        type="button"
        className="icon-button"
        title={t('skills.edit')}
        aria-label={t('skills.edit')}
        onClick={onEdit}
      >
        <Icon name="pencil" />
      </button>
      <button
        type="button"
        className={armed ? 'danger' : 'icon-button'}
        aria-label={t('skills.deleteNamed', { name: skill.name })}
        onMouseLeave={() => setArmed(false)}
        onBlur={() => setArmed(false)}
        onClick={() => {
          if (!armed) return setArmed(true);
          setArmed(false);
          onDelete();
        }}
      >
        {armed ? t('skills.confirmDelete') : <Icon name="trash" />}
      </button>
      <label className="skill-switch">
        <input
          type="checkbox"
          role="switch"
          className="switch"
          aria-label={t('skills.enabled', { name: skill.name })}
          checked={enabled}
          onChange={(e) => onToggle(e.target.checked)}
        />
        <span>{t('skills.on')}</span>
      </label>
    </li>
  );
}
