const SAFE_SCHEMES = ['http', 'https', 'irc', 'ircs', 'mailto', 'xmpp'];

export const ARTIFACT_PREFIX = 'artifact:';

/** Keeps artifact links, relative targets and a few safe schemes; anything else becomes empty. */
export function filterUrl(target: string): string {
  if (target.startsWith(ARTIFACT_PREFIX)) return target;
  const colon = target.indexOf(':');
  if (colon === -1) return target;
  const before = (ch: string) => {
    const at = target.indexOf(ch);
    return at !== -1 && colon > at;
  };
  if (before('/') || before('?') || before('#')) return target;
  return SAFE_SCHEMES.includes(target.slice(0, colon).toLowerCase()) ? target : '';
}
