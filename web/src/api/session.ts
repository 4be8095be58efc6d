import { whenAgentServerChecked } from './agentServerCheck';
import { wsBaseUrl } from './config';
import { openAgentSocket } from './transport';

export interface ServerMessage {
  type: string;
  data: Record<string, any>;
}

export interface SessionHandlers {
  onEvent: (message: ServerMessage) => void;
  onOpen?: () => void;
  onClose?: () => void;
}

export function sessionSocketUrl(sessionId: string, workspace: string, agent: string): string {
  return (
    `${wsBaseUrl()}/ws/session/${encodeURIComponent(sessionId)}` +
    `?workspace=${encodeURIComponent(workspace ?? '')}&agent=${encodeURIComponent(agent)}`
  );
}

const withOptional = <T extends Record<string, unknown>>(
  base: T,
  extra: Record<string, unknown>,
): T & Record<string, unknown> => ({
  ...base,
  ...Object.fromEntries(Object.entries(extra).filter(([, v]) => Boolean(v))),
});

export class Session {
  // None until the agent server may be reached; what is sent meanwhile waits in the outbox.
  private socket: WebSocket | null = null;
  private closed = false;
  private outbox: string[] = [];
  private handlers: SessionHandlers | null;

  constructor(
    readonly sessionId: string,
    readonly workspace: string,
    readonly agent: string,
    handlers: SessionHandlers,
  ) {
    this.handlers = handlers;
    whenAgentServerChecked(() => {
      if (!this.closed) this.attach(openAgentSocket(sessionSocketUrl(sessionId, workspace, agent)));
    });
  }

  private attach(socket: WebSocket): void {
    this.socket = socket;
    socket.onopen = () => {
      for (const text of this.outbox) socket.send(text);
      this.outbox = [];
      this.handlers?.onOpen?.();
    };
    socket.onmessage = (event) => {
      let message: any;
      try {
        message = JSON.parse(String(event.data));
      } catch {
        return;
      }
      if (!message || typeof message !== 'object') return;
      const data = message.data && typeof message.data === 'object' ? message.data : {};
      this.handlers?.onEvent({ ...message, type: message.type, data });
    };
    socket.onclose = () => this.handlers?.onClose?.();
  }

  /** False when the socket is closing or closed: the message was not sent and is not queued. */
  send(message: Record<string, unknown>): boolean {
    const text = JSON.stringify(message);
    const socket = this.socket;
    if (socket?.readyState === WebSocket.OPEN) socket.send(text);
    else if (socket ? socket.readyState === WebSocket.CONNECTING : !this.closed) this.outbox.push(text);
    else return false;
    return true;
  }

  close(): void {
    this.closed = true;
    this.handlers = null;
    this.socket?.close();
  }

  userMessage(text: string, attachments: unknown[] = [], model?: string, skill?: string): void {
    this.send(clientMessages.userMessage(text, attachments, model, skill));
  }

  approve(decision: string): boolean {
    return this.send(clientMessages.approve(decision));
  }

  respondDirectory(granted: boolean, path?: string, writable?: boolean): boolean {
    return this.send(clientMessages.respondDirectory(granted, path, writable));
  }

  respondPlan(approved: boolean, mode?: 'interactive' | 'auto', feedback?: string): boolean {
    return this.send(clientMessages.respondPlan(approved, mode, feedback));
  }

  respondQuestion(answer: unknown): boolean {
    return this.send(clientMessages.respondQuestion(answer));
  }

  interrupt(): void {
    this.send(clientMessages.interrupt());
  }

  retry(): void {
    this.send(clientMessages.retry());
  }

  setMode(mode: string): void {
    this.send(clientMessages.setMode(mode));
  }

  setModel(model: string): void {
    this.send(clientMessages.setModel(model));
  }
}

export type ClientMessage = Record<string, unknown> & { type: string };

/** The client messages as they go on the wire: `type` first, optional keys only when truthy. */
export const clientMessages = {
  userMessage(text: string, attachments: unknown[] = [], model?: string, skill?: string): ClientMessage {
    const message: Record<string, unknown> = withOptional({ type: 'user_message', text }, { model });
    if (attachments.length > 0) message.attachments = attachments;
    return withOptional(message, { skill }) as ClientMessage;
  },
  approve: (decision: string): ClientMessage => ({ type: 'approval', decision }),
  respondDirectory: (granted: boolean, path?: string, writable?: boolean): ClientMessage =>
    ({
      ...withOptional({ type: 'directory_response', granted }, { path }),
      writable: writable === true,
    }) as ClientMessage,
  respondPlan: (approved: boolean, mode?: 'interactive' | 'auto', feedback?: string): ClientMessage =>
    withOptional({ type: 'plan_response', approved }, { mode, feedback }) as ClientMessage,
  respondQuestion: (answer: unknown): ClientMessage => ({ type: 'question_response', answer }),
  interrupt: (): ClientMessage => ({ type: 'interrupt' }),
  retry: (): ClientMessage => ({ type: 'retry' }),
  setMode: (mode: string): ClientMessage => ({ type: 'set_mode', mode }),
  setModel: (model: string): ClientMessage => ({ type: 'set_model', model }),
};
