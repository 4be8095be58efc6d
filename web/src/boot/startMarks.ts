// The moments of the start a benchmark reads from outside the page, as User Timing marks:
// "tenvora:frame" (the window's frame is in the document), "tenvora:conversations" (the user's
// conversations are shown, from the last window's picture or the agent server's list) and
// "tenvora:live" (the first screen is live). Each is set once.
export type StartMark = 'frame' | 'conversations' | 'live';

export function markStart(name: StartMark): void {
  const full = `tenvora:${name}`;
  if (typeof performance?.mark !== 'function' || performance.getEntriesByName(full, 'mark').length > 0) return;
  performance.mark(full);
}
