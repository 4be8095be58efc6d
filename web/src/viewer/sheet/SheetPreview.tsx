import { useEffect, useState } from 'react';
import { workspaceCatalog } from '../../i18n/feature/workspaceCatalog';
import { errorText } from '../artifactFormat';
import { DataTable } from '../table/DataTable';
import type { ParsedSheet } from './sheetMessages';
import { parseSheet } from './parseSheet';

type Phase = { state: 'parsing' } | { state: 'error'; error: string } | { state: 'done'; sheets: ParsedSheet[] };

export function SheetPreview({ dataUrl }: { dataUrl: string }) {
  const t = workspaceCatalog.useFeatureI18n();
  const [phase, setPhase] = useState<Phase>({ state: 'parsing' });
  const [selected, setSelected] = useState(0);
  useEffect(() => {
    const abort = new AbortController();
    setPhase({ state: 'parsing' });
    setSelected(0);
    parseSheet(dataUrl, abort.signal).then(
      (sheets) => setPhase({ state: 'done', sheets }),
      (error) => !abort.signal.aborted && setPhase({ state: 'error', error: errorText(error) }),
    );
    return () => abort.abort();
  }, [dataUrl]);
  if (phase.state === 'parsing') return <p className="muted">{t('artifact.sheetParsing')}</p>;
  if (phase.state === 'error') {
    return (
      <p className="artifact-error" role="alert">
        {t('artifact.sheetError', { error: phase.error })}
      </p>
    );
  }
  const sheet = phase.sheets[selected];
  return (
    <div className="sheet-preview" data-testid="sheet-preview">
      {phase.sheets.length > 1 && (
        <div className="sheet-tabs" role="tablist">
          {phase.sheets.map((s, i) => (
            <button key={s.name} type="button" role="tab" aria-selected={i === selected} onClick={() => setSelected(i)}>
              {s.name}
            </button>
          ))}
        </div>
      )}
      {!sheet || sheet.rows.length === 0 ? (
        <p className="muted">{t('artifact.emptySheet')}</p>
      ) : (
        <DataTable rows={sheet.rows} />
      )}
    </div>
  );
}
