export interface InboxTiming {
  pendingMs: number;
  configureMs: number;
}

export const INBOX_TIMING: InboxTiming = { pendingMs: 4000, configureMs: 5000 };
