// Files a session produced, kept in memory with their content.
import { extname, posix } from 'node:path';
import { nowSeconds } from '../state.mjs';

const KINDS = {
  '.png': ['image', 'image/png'], '.jpg': ['image', 'image/jpeg'], '.jpeg': ['image', 'image/jpeg'],
  '.gif': ['image', 'image/gif'], '.svg': ['image', 'image/svg+xml'], '.webp': ['image', 'image/webp'],
  '.html': ['html', 'text/html'], '.htm': ['html', 'text/html'], '.md': ['markdown', 'text/markdown'],
  '.csv': ['csv', 'text/csv'], '.tsv': ['csv', 'text/tab-separated-values'], '.pdf': ['pdf', 'application/pdf'],
  '.xlsx': ['sheet', 'application/vnd.openxmlformats-officedocument.spreadsheetml.sheet'],
  '.xls': ['sheet', 'application/vnd.ms-excel'],
  '.docx': ['office', 'application/vnd.openxmlformats-officedocument.wordprocessingml.document'],
  '.pptx': ['office', 'application/vnd.openxmlformats-officedocument.presentationml.presentation'],
  '.json': ['code', 'application/json'], '.js': ['code', 'text/javascript'], '.py': ['code', 'text/x-python'],
  '.ts': ['code', 'text/plain'], '.sh': ['code', 'text/x-shellscript'], '.css': ['code', 'text/css'],
};

export function kindOf(path) {
  return KINDS[extname(path).toLowerCase()] ?? ['text', 'text/plain'];
}

export function artifactBytes(entry) {
  if (typeof entry.data_b64 === 'string') return Buffer.from(entry.data_b64, 'base64');
  return Buffer.from(entry.content ?? '', 'utf8');
}

export function scratchDir(ctx, sessionId) {
  const base = ctx.state.settings.scratch_base || ctx.config.scratchBase || '~/Tenvora';
  return posix.join(base, sessionId);
}

export function writeArtifact(ctx, sessionId, file) {
  const [kind, mime] = kindOf(file.path);
  const list = (ctx.state.artifacts[sessionId] ??= []);
  const entry = {
    path: file.path,
    name: posix.basename(file.path),
    kind: file.kind ?? kind,
    mime: file.mime ?? mime,
    modified_at: nowSeconds(),
    abs_path: posix.join(scratchDir(ctx, sessionId), file.path),
    ...(typeof file.data_b64 === 'string' ? { data_b64: file.data_b64 } : { content: file.content ?? '' }),
  };
  entry.size = artifactBytes(entry).length;
  const at = list.findIndex((a) => a.path === file.path);
  if (at >= 0) list[at] = entry;
  else list.push(entry);
  return entry;
}
