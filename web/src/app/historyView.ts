// A light reading of stored history for the first screen: user and assistant texts and tool steps.
export type HistoryEntry =
  | { kind: 'user'; text: string }
  | { kind: 'assistant'; text: string }
  | { kind: 'tool'; name: string; args: Record<string, unknown> };

function userText(content: unknown): string {
  if (typeof content === 'string') return content;
  if (!Array.isArray(content)) return '';
  return content
    .filter((part) => part && part.type === 'text' && typeof part.text === 'string' && part.text !== '')
    .map((part) => part.text)
    .join('\n\n');
}

function parseArgs(text: unknown): Record<string, unknown> {
  if (typeof text !== 'string' || text === '') return {};
  try {
    const value = JSON.parse(text);
    return value && typeof value === 'object' && !Array.isArray(value) ? value : {};
  } catch {
    return {};
  }
}

export function readHistory(messages: unknown[]): HistoryEntry[] {
  const entries: HistoryEntry[] = [];
  for (const message of Array.isArray(messages) ? messages : []) {
    const m = message as Record<string, any>;
    if (!m || typeof m !== 'object') continue;
    if (m.role === 'user') {
      const display = typeof m._display === 'string' && m._display !== '' ? m._display : userText(m.content);
      if (display) entries.push({ kind: 'user', text: display });
    } else if (m.role === 'assistant') {
      if (typeof m.content === 'string' && m.content !== '') entries.push({ kind: 'assistant', text: m.content });
      for (const call of Array.isArray(m.tool_calls) ? m.tool_calls : []) {
        const fn = call?.function ?? {};
        entries.push({ kind: 'tool', name: String(fn.name ?? ''), args: parseArgs(fn.arguments) });
      }
    }
  }
  return entries;
}
