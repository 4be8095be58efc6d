import { lazy, Suspense, type ReactNode } from 'react';
import { workspaceCatalog } from '../../i18n/feature/workspaceCatalog';
import { MarkdownView } from '../../shared/markdown/MarkdownView';
import type { ArtifactContent, ArtifactEntry } from '../artifactTypes';
import { DataTable } from '../table/DataTable';
import { parseDelimited } from '../table/parseDelimited';
import { FolderView } from './FolderView';
import { HtmlFrame } from './HtmlFrame';
import { OfficeNotice } from './OfficeNotice';

// The two heavy previews are their own chunks, fetched when first shown.
const PdfPreview = lazy(() => import('../pdf/PdfPreview').then((m) => ({ default: m.PdfPreview })));
const SheetPreview = lazy(() => import('../sheet/SheetPreview').then((m) => ({ default: m.SheetPreview })));

interface BodyProps {
  entry: ArtifactEntry;
  content: ArtifactContent;
  reloadKey: number;
  onOpenPath: (path: string) => void;
  onOpenDefault: () => void;
}

function CsvBody({ text }: { text: string }) {
  const t = workspaceCatalog.useFeatureI18n();
  const rows = parseDelimited(text);
  return rows.length === 0 ? <p className="muted">{t('artifact.emptyFile')}</p> : <DataTable rows={rows} />;
}

const BODIES: Record<string, (p: BodyProps) => ReactNode> = {
  html: (p) => <HtmlFrame key={p.reloadKey} html={p.content.content ?? ''} title={p.entry.name} />,
  markdown: (p) => <MarkdownView text={p.content.content ?? ''} />,
  image: (p) => <img className="artifact-image" src={p.content.data_url} alt={p.entry.name} />,
  pdf: (p) => <PdfPreview dataUrl={p.content.data_url ?? ''} />,
  csv: (p) => <CsvBody text={p.content.content ?? ''} />,
  sheet: (p) => <SheetPreview dataUrl={p.content.data_url ?? ''} />,
  folder: (p) => <FolderView path={p.entry.path} entries={p.content.entries ?? []} onOpenPath={p.onOpenPath} />,
  office: (p) => <OfficeNotice name={p.entry.name} onOpen={p.onOpenDefault} />,
};

const plainText = (p: BodyProps) => <pre className="artifact-text">{p.content.content ?? ''}</pre>;

export function ViewerBody(props: BodyProps) {
  const t = workspaceCatalog.useFeatureI18n();
  if (props.content.error) {
    return (
      <p className="artifact-error" role="alert">
        {props.content.error}
      </p>
    );
  }
  const draw = Object.prototype.hasOwnProperty.call(BODIES, props.content.kind)
    ? BODIES[props.content.kind]
    : plainText;
  return <Suspense fallback={<p className="muted">{t('artifact.loading')}</p>}>{draw(props)}</Suspense>;
}
