// The page globals the shell's initialization script sets before any page script runs.
export interface HostBridge {
  core?: { invoke?: (command: string, args?: Record<string, unknown>) => Promise<unknown> };
  event?: {
    listen?: (event: string, handler: (event: { payload: unknown }) => void) => Promise<() => void>;
  };
}

declare global {
  interface Window {
    __FENNIMOR_HTTP__?: unknown;
    __FENNIMOR_WS__?: unknown;
    __FENNIMOR_API_TOKEN__?: unknown;
    __VYX_PLATFORM__?: unknown;
    // Whether the shell has confirmed the agent server's listener yet ("confirming" until it has).
    __TENVORA_AGENT_SERVER__?: unknown;
    hostBridge?: HostBridge;
  }
}

export function textGlobal(
  name:
    | '__FENNIMOR_HTTP__'
    | '__FENNIMOR_WS__'
    | '__FENNIMOR_API_TOKEN__'
    | '__VYX_PLATFORM__'
    | '__TENVORA_AGENT_SERVER__',
): string {
  const value = typeof window === 'undefined' ? undefined : window[name];
  return typeof value === 'string' ? value : '';
}

export function hostBridge(): HostBridge | undefined {
  return typeof window === 'undefined' ? undefined : window.hostBridge;
}
