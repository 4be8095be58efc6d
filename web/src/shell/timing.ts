// Every period of the shell in one place, so tests can shorten them.
export interface ShellTiming {
  sessionsMs: number;
  inboxMs: number;
  toastMs: number;
  automationsMs: number;
}

export const SHELL_TIMING: ShellTiming = { sessionsMs: 5000, inboxMs: 4000, toastMs: 5000, automationsMs: 15000 };
