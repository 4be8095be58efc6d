import { workspaceCatalog } from '../../i18n/feature/workspaceCatalog';

export const officeType = (name: string) => (/\.pptx?$/i.test(name) ? 'PowerPoint' : 'Word');

export function OfficeNotice({ name, onOpen }: { name: string; onOpen: () => void }) {
  const t = workspaceCatalog.useFeatureI18n();
  return (
    <div className="artifact-office">
      <p>{t('artifact.officeNoPreview', { type: officeType(name) })}</p>
      <button type="button" className="button" onClick={onOpen}>
        {t('artifact.openDefault')}
      </button>
    </div>
  );
}
