// Parts joined by single line feeds, nothing after the last.
export function join(parts) {
  return parts.map(String).join('\n');
}
