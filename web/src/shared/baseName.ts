/** The last component of a path, without trailing slashes; the path itself when it has none. */
export function baseName(path: string): string {
  const trimmed = (path ?? '').replace(/\/+$/, '');
  const last = trimmed.slice(trimmed.lastIndexOf('/') + 1);
  return last === '' ? path : last;
}
