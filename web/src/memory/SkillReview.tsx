import { useI18n } from '../i18n/useI18n';
import { SkillCardActions } from './SkillCardActions';
import type { StagedUpload } from './skillModel';

export function SkillReview({
  staged,
  onInstall,
  onCancel,
}: {
  staged: StagedUpload;
  onInstall: () => void;
  onCancel: () => void;
}) {
  const { t } = useI18n();
  const files = staged.files ?? [];
  return (
    <section className="settings-card skill-review" data-testid="skill-review">
      <h3>{t('skills.reviewTitle')}</h3>
      <p className="muted">{t('skills.reviewHelp')}</p>
      <p>
        <strong>{staged.name}</strong> — {staged.description || t('skills.noDescription')}
      </p>
      <pre className="skill-instructions">{staged.instructions}</pre>
      {files.length > 0 && <p className="muted">{t('skills.bundledFiles', { files: files.join(', ') })}</p>}
      <SkillCardActions label={t('skills.install')} onConfirm={onInstall} onCancel={onCancel} />
    </section>
  );
}
