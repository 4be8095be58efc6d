export interface ParsedSheet {
  name: string;
  rows: unknown[][];
}

export type SheetAnswer = { ok: true; sheets: ParsedSheet[] } | { ok: false; error: string };
