import { workspaceCatalog } from '../../i18n/feature/workspaceCatalog';

export const MAX_BODY_ROWS = 500;

const cellText = (value: unknown) => (value == null ? '' : String(value));

export function DataTable({ rows }: { rows: unknown[][] }) {
  const t = workspaceCatalog.useFeatureI18n();
  const [header = [], ...body] = rows;
  const shown = body.slice(0, MAX_BODY_ROWS);
  return (
    <div className="artifact-table-wrap">
      <table className="artifact-table">
        <thead>
          <tr>
            {header.map((cell, i) => (
              <th key={i}>{cellText(cell)}</th>
            ))}
          </tr>
        </thead>
        <tbody>
          {shown.map((row, r) => (
            <tr key={r}>
              {row.map((cell, i) => (
                <td key={i}>{cellText(cell)}</td>
              ))}
            </tr>
          ))}
        </tbody>
      </table>
      {body.length > MAX_BODY_ROWS && (
        <p className="artifact-note muted"> {t('artifact.tableRows', { shown: MAX_BODY_ROWS, total: body.length })}</p>
      )}
    </div>
  );
}
