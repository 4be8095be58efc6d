import { textGlobal } from '../boot/globals';

// Inside the shell the listener on the agent server's port is first confirmed as the shell's own
// child: until the shell says how that ended, nothing goes to the agent server, so neither the
// token nor any request reaches a program that took the port first. A failed start leaves the
// globals on a port where nothing answers. Outside the shell (no such global) nothing waits.
export const AGENT_SERVER_CHECKED = 'tenvora:agent-server';

const confirming = () => textGlobal('__TENVORA_AGENT_SERVER__') === 'confirming';

/** Whether the shell's agent server failed to start: nothing will ever answer on its port. */
export const agentServerFailed = () => textGlobal('__TENVORA_AGENT_SERVER__') === 'failed';

let checked: Promise<void> | null = null;

/** Null when the agent server may be reached now, else a promise of the moment it may. */
export function agentServerChecked(): Promise<void> | null {
  if (!confirming()) return null;
  checked ??= new Promise<void>((resolve) => {
    const heard = () => {
      if (confirming()) return;
      window.removeEventListener(AGENT_SERVER_CHECKED, heard);
      checked = null;
      resolve();
    };
    window.addEventListener(AGENT_SERVER_CHECKED, heard);
  });
  return checked;
}

/** Runs `go` once the agent server may be reached: at once when it may now. */
export function whenAgentServerChecked(go: () => void): void {
  const pending = agentServerChecked();
  if (pending) void pending.then(go);
  else go();
}
