import { catalogC } from '../../i18n/feature/catalogC';

export const officeType = (name: string) => (/\.pptx?$/i.test(name) ? 'PowerPoint' : 'Word');

export function OfficeNotice({ name, onOpen }: { name: string; onOpen: () => void }) {
  const t = catalogC.useFeatureI18n();
  return (
    <div className="artifact-office">
      <p>{t('artifact.officeNoPreview', { type: officeType(name) })}</p>
      <button type="button" className="button" onClick={onOpen}>
        {t('artifact.openDefault')}
      </button>
    </div>
  );
}
