export interface RemoteTiming {
  clockMs: number;
  refreshMs: number;
  now: () => number;
}

export const REMOTE_TIMING: RemoteTiming = { clockMs: 1000, refreshMs: 2000, now: () => Date.now() };
