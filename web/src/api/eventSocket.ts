import { whenAgentServerChecked } from './agentServerCheck';
import { wsBaseUrl } from './config';
import { openAgentSocket } from './transport';

export const EVENTS_REOPEN_MS = 5000;

/** Keeps the global event socket open, reopening it after every close until stopped. */
export function connectEvents(onMessage: (message: any) => void, reopenMs: number = EVENTS_REOPEN_MS): () => void {
  let stopped = false;
  let socket: WebSocket | null = null;
  let timer: ReturnType<typeof setTimeout> | undefined;

  const open = () => {
    timer = undefined;
    if (stopped) return;
    try {
      socket = openAgentSocket(`${wsBaseUrl()}/ws/events`);
    } catch {
      socket = null;
      schedule();
      return;
    }
    socket.onmessage = (event) => {
      try {
        onMessage(JSON.parse(String(event.data)));
      } catch {
        // a bad message or a failing handler must not end the upkeep
      }
    };
    socket.onclose = () => schedule();
  };

  const schedule = () => {
    if (stopped || timer !== undefined) return;
    timer = setTimeout(open, reopenMs);
  };

  whenAgentServerChecked(open);
  return () => {
    stopped = true;
    clearTimeout(timer);
    if (socket) {
      socket.onclose = null;
      socket.close();
    }
  };
}
