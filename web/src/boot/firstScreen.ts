// The moment the app leaves the splash for its first screen. Work that screen does not need waits
// for it, so that nothing competes with the health check, the restore and the first drawing.
let shown = false;
let waiting: (() => void)[] = [];

/** Called by the app when its first screen is in the document; later calls change nothing. */
export function firstScreenShown(): void {
  if (shown) return;
  shown = true;
  const runs = waiting;
  waiting = [];
  for (const run of runs) run();
}

/** Runs `run` once the first screen is shown: at once when it already is. */
export function afterFirstScreen(run: () => void): void {
  if (shown) run();
  else waiting.push(run);
}
