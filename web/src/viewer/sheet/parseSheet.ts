import { dataUrlPayload } from '../artifactFormat';
import type { ParsedSheet, SheetAnswer } from './sheetMessages';

export const SHEET_PARSE_LIMIT_MS = 30_000;

export class SheetParseError extends Error {}

/** One fresh worker per workbook, ended after its answer, on `signal`, or after `limitMs`. */
export function parseSheet(
  dataUrl: string,
  signal: AbortSignal,
  limitMs = SHEET_PARSE_LIMIT_MS,
): Promise<ParsedSheet[]> {
  return new Promise((resolve, reject) => {
    const worker = new Worker(new URL('./sheetWorker.ts', import.meta.url), { type: 'module', name: 'sheet-parser' });
    const finish = (settle: () => void) => {
      clearTimeout(timer);
      signal.removeEventListener('abort', abort);
      worker.terminate();
      settle();
    };
    const abort = () => finish(() => reject(new SheetParseError('aborted')));
    const timer = setTimeout(() => finish(() => reject(new SheetParseError('timed out'))), limitMs);
    signal.addEventListener('abort', abort);
    worker.onmessage = (event: MessageEvent<SheetAnswer>) =>
      finish(() => (event.data.ok ? resolve(event.data.sheets) : reject(new SheetParseError(event.data.error))));
    worker.onerror = (event) => {
      event.preventDefault();
      finish(() => reject(new SheetParseError(event.message || 'worker failed')));
    };
    worker.postMessage({ base64: dataUrlPayload(dataUrl) });
  });
}
