import { useEffect, useRef, useState } from 'react';
import { workspaceCatalog } from '../../i18n/feature/workspaceCatalog';
import { errorText } from '../artifactFormat';
import { renderPdf } from './renderPdf';

type Phase = { rendering: true } | { rendering: false; error?: string };

export function PdfPreview({ dataUrl }: { dataUrl: string }) {
  const t = workspaceCatalog.useFeatureI18n();
  const pages = useRef<HTMLDivElement>(null);
  const [phase, setPhase] = useState<Phase>({ rendering: true });
  useEffect(() => {
    const container = pages.current!;
    container.replaceChildren();
    let stopped = false;
    setPhase({ rendering: true });
    renderPdf(dataUrl, container, () => stopped).then(
      () => !stopped && setPhase({ rendering: false }),
      (error) => !stopped && setPhase({ rendering: false, error: errorText(error) }),
    );
    return () => {
      stopped = true;
    };
  }, [dataUrl]);
  return (
    <div className="pdf-preview" data-testid="pdf-preview" data-done={phase.rendering ? undefined : 'true'}>
      {phase.rendering && <p className="muted">{t('artifact.pdfRendering')}</p>}
      {!phase.rendering && phase.error !== undefined && (
        <p className="artifact-error" role="alert">
          {t('artifact.pdfError', { error: phase.error })}
        </p>
      )}
      <div ref={pages} className="pdf-pages" />
    </div>
  );
}
