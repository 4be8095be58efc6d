import { formatTime as timeOfDay } from '../shared/dates';
const KIND_BY_EXTENSION: Readonly<Record<string, string>> = {
  png: 'image',
  jpg: 'image',
  jpeg: 'image',
  gif: 'image',
  svg: 'image',
  webp: 'image',
  html: 'html',
  htm: 'html',
  md: 'markdown',
  csv: 'csv',
  pdf: 'pdf',
  py: 'code',
  js: 'code',
  ts: 'code',
  tsx: 'code',
  jsx: 'code',
  json: 'code',
  sh: 'code',
  css: 'code',
};

export function kindFromName(name: string): string {
  const dot = name.lastIndexOf('.');
  const extension = dot >= 0 ? name.slice(dot + 1).toLowerCase() : '';
  return Object.prototype.hasOwnProperty.call(KIND_BY_EXTENSION, extension) ? KIND_BY_EXTENSION[extension] : 'text';
}

export function formatSize(size: number): string {
  if (typeof size !== 'number' || !Number.isFinite(size)) return '';
  if (size < 1024) return `${size} B`;
  if (size < 1048576) return `${(size / 1024).toFixed(1)} KB`;
  return `${(size / 1048576).toFixed(1)} MB`;
}

export function formatTime(modifiedAt: number, locale?: string): string {
  if (!modifiedAt) return '';
  return timeOfDay(new Date(modifiedAt * 1000), locale ?? navigator.language);
}

/** The part of a data URL after its first ",". */
export const dataUrlPayload = (dataUrl: string) => dataUrl.slice(dataUrl.indexOf(',') + 1);

export function base64Bytes(base64: string): Uint8Array {
  const binary = atob(base64);
  const bytes = new Uint8Array(binary.length);
  for (let i = 0; i < binary.length; i++) bytes[i] = binary.charCodeAt(i);
  return bytes;
}

export const errorText = (error: unknown) =>
  error instanceof Error ? error.message : typeof error === 'string' ? error : String(error);
