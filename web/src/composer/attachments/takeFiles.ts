import type { Attachment } from '../../shared/attachment';
import {
  DEFAULT_PDF_MB,
  DEFAULT_PDF_PAGES,
  isImage,
  isPdf,
  isText,
  MAX_FILE_BYTES,
  overPdfSize,
  sizeInMb,
} from './fileRules';

export type Notice =
  | { key: 'size'; name: string; size: string; limit: number }
  | { key: 'pages'; name: string; pages: number; limit: number }
  | { key: 'unreadable'; name: string; reason: string | null };

export interface TakeDeps {
  getSettings: () => Promise<Record<string, any>>;
  inspectPdf: (dataUrl: string) => Promise<Record<string, any>>;
  readDataUrl: (file: File) => Promise<string>;
  readText: (file: File) => Promise<string>;
}

export interface TakeResult {
  accepted: Attachment[];
  notices: Notice[];
}

async function limits(files: File[], deps: TakeDeps) {
  const result = { pages: DEFAULT_PDF_PAGES, mb: DEFAULT_PDF_MB };
  if (!files.some(isPdf)) return result;
  try {
    const settings = await deps.getSettings();
    if (settings?.pdf_max_pages) result.pages = Number(settings.pdf_max_pages);
    if (settings?.pdf_max_mb) result.mb = Number(settings.pdf_max_mb);
  } catch {
    // the defaults stand
  }
  return result;
}

async function readOne(file: File, deps: TakeDeps): Promise<Attachment | null> {
  if (file.size > MAX_FILE_BYTES) return null;
  try {
    if (isImage(file))
      return { kind: 'image', name: file.name || 'image', mime: file.type, data_url: await deps.readDataUrl(file) };
    if (isPdf(file))
      return {
        kind: 'pdf',
        name: file.name || 'file.pdf',
        mime: 'application/pdf',
        data_url: await deps.readDataUrl(file),
      };
    if (isText(file))
      return { kind: 'text', name: file.name || 'file.txt', mime: file.type, text: await deps.readText(file) };
  } catch {
    return null;
  }
  return null;
}

/** One batch of files: PDF limits, reading, PDF inspection. Notices come in batch order. */
export async function takeFiles(files: File[], deps: TakeDeps): Promise<TakeResult> {
  const notices: Notice[] = [];
  const limit = await limits(files, deps);
  const kept = files.filter((f) => {
    if (!isPdf(f) || !overPdfSize(f, limit.mb)) return true;
    notices.push({ key: 'size', name: f.name, size: sizeInMb(f.size), limit: limit.mb });
    return false;
  });
  const read = (await Promise.all(kept.map((f) => readOne(f, deps)))).filter((a): a is Attachment => a !== null);
  const accepted: Attachment[] = [];
  for (const a of read) {
    if (a.kind !== 'pdf') {
      accepted.push(a);
      continue;
    }
    let answer: Record<string, any>;
    try {
      answer = await deps.inspectPdf(a.data_url ?? '');
    } catch {
      accepted.push(a);
      continue;
    }
    if (answer?.ok && Number(answer.pages) > limit.pages)
      notices.push({ key: 'pages', name: a.name, pages: Number(answer.pages), limit: limit.pages });
    else if (!answer?.ok)
      notices.push({
        key: 'unreadable',
        name: a.name,
        reason: typeof answer?.error === 'string' && answer.error ? answer.error : null,
      });
    else accepted.push(a);
  }
  return { accepted, notices };
}

export const browserReaders = {
  readDataUrl: (file: File) =>
    new Promise<string>((resolve, reject) => {
      const reader = new FileReader();
      reader.onload = () => resolve(String(reader.result));
      reader.onerror = () => reject(reader.error);
      reader.readAsDataURL(file);
    }),
  readText: (file: File) => file.text(),
};
