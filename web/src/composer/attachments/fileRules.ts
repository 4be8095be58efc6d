import type { Attachment } from '../../shared/attachment';

export const MAX_FILE_BYTES = 10_485_760;
export const MAX_ATTACHMENTS = 8;
export const DEFAULT_PDF_PAGES = 20;
export const DEFAULT_PDF_MB = 10;
export const NOTICE_MS = 8_000;
const MIB = 1_048_576;

const TEXT_EXTENSIONS = [
  '.txt',
  '.md',
  '.markdown',
  '.csv',
  '.tsv',
  '.json',
  '.yaml',
  '.yml',
  '.log',
  '.ini',
  '.toml',
  '.py',
  '.js',
  '.ts',
  '.tsx',
  '.jsx',
  '.rs',
  '.go',
  '.java',
  '.c',
  '.h',
  '.cpp',
  '.sh',
  '.html',
  '.htm',
  '.css',
  '.sql',
  '.xml',
];

export interface FileLike {
  name: string;
  type: string;
  size: number;
}

export const isPdf = (f: FileLike) => f.type === 'application/pdf' || f.name.toLowerCase().endsWith('.pdf');
export const isImage = (f: FileLike) => f.type.startsWith('image/');
export const isText = (f: FileLike) =>
  !isPdf(f) && (f.type.startsWith('text/') || TEXT_EXTENSIONS.some((ext) => f.name.toLowerCase().endsWith(ext)));

export const overPdfSize = (f: FileLike, limitMb: number) => f.size > limitMb * MIB;
export const sizeInMb = (bytes: number) => (bytes / MIB).toFixed(1);

export function attachmentKey(a: Attachment): string {
  return a.kind === 'text'
    ? `t:${a.name}:${(a.text ?? '').length}`
    : `${a.kind[0]}:${a.name}:${(a.data_url ?? '').length}`;
}

/** Existing attachments first, then new ones not already there, at most eight. */
export function mergeAttachments(existing: readonly Attachment[], incoming: readonly Attachment[]): Attachment[] {
  const keys = new Set(existing.map(attachmentKey));
  const merged = [...existing];
  for (const a of incoming) {
    const key = attachmentKey(a);
    if (keys.has(key)) continue;
    keys.add(key);
    merged.push(a);
  }
  return merged.slice(0, MAX_ATTACHMENTS);
}

export const ATTACH_FILTERS = {
  image: 'image/*',
  pdf: 'application/pdf,.pdf',
  other: 'text/*,.md,.csv,.json,.yaml,.yml,.log,.py,.ts,.tsx,.js,.rs,.go,.toml',
} as const;
