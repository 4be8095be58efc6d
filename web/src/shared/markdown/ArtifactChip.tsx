import { conversationCatalog } from '../../i18n/feature/conversationCatalog';
import { Icon } from '../icons/Icon';

export const OPEN_ARTIFACT = 'vyx-open-artifact';

const lastSegment = (path: string) => path.slice(path.lastIndexOf('/') + 1);

export function ArtifactChip({ path, title }: { path: string; title?: string }) {
  const t = conversationCatalog.useFeatureI18n();
  const fileName = lastSegment(path);
  const shown = title || fileName;
  const open = () => window.dispatchEvent(new CustomEvent(OPEN_ARTIFACT, { detail: { path } }));
  return (
    <button type="button" className="artifact-chip" title={path} onClick={open}>
      <Icon name="file" size={14} />
      <strong className="artifact-chip-title">{shown}</strong>
      {fileName !== shown && <span className="artifact-chip-file">{fileName}</span>}
      <span className="artifact-chip-open">{t('markdown.open')}</span>
    </button>
  );
}
