// Parses one workbook off the page's thread: a crafted file can only hang or pollute this worker.
import { read, utils } from '@e965/xlsx';
import type { SheetAnswer } from './sheetMessages';

self.onmessage = (event: MessageEvent<{ base64: string }>) => {
  let answer: SheetAnswer;
  try {
    const book = read(event.data.base64, { type: 'base64' });
    const sheets = book.SheetNames.map((name) => ({
      name,
      rows: utils
        .sheet_to_json<unknown[]>(book.Sheets[name], { header: 1, defval: '' })
        .map((row) => row.map((cell) => (cell == null ? '' : typeof cell === 'object' ? String(cell) : cell))),
    }));
    answer = { ok: true, sheets };
  } catch (error) {
    answer = { ok: false, error: error instanceof Error ? error.message : String(error) };
  }
  self.postMessage(answer);
};
