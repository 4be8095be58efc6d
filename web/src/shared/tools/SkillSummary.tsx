import { conversationCatalog } from '../../i18n/feature/conversationCatalog';
import { Icon } from '../icons/Icon';
import { PreviewBlock } from './PreviewBlock';

const lastSegment = (path: string) => path.split(/[/\\]/).pop() || path;

export function SkillSummary({ args }: { args: Record<string, any> }) {
  const t = conversationCatalog.useFeatureI18n();
  const files: unknown[] = Array.isArray(args?.files) ? args.files : [];
  return (
    <div className="skill-summary">
      {args?.description ? <div className="skill-summary-description">{String(args.description)}</div> : null}
      {args?.instructions ? <PreviewBlock text={String(args.instructions)} prose /> : null}
      {files.length > 0 && (
        <div className="skill-summary-files">
          {files.map((file, i) => (
            <span className="file-chip" key={i}>
              <Icon name="file" size={12} />
              {lastSegment(String(file))}
            </span>
          ))}
        </div>
      )}
      <div className="skill-summary-footer">{t('approval.skillFooter')}</div>
    </div>
  );
}
