import { Session, type ClientMessage, type ServerMessage } from './session';

/** Pauses between reconnection attempts: doubling from the first, capped, a fixed number of tries. */
export interface LinkTiming {
  firstDelayMs: number;
  maxDelayMs: number;
  attempts: number;
}

export const LINK_TIMING: LinkTiming = { firstDelayMs: 1_000, maxDelayMs: 15_000, attempts: 6 };

export type LinkStatus =
  /** `afterLoss` is false only for the first connection of the link, before anything failed. */
  | { kind: 'connecting'; attempt: number; afterLoss: boolean }
  /** Open again after a loss; the owner catches up before anything queued goes out. */
  | { kind: 'syncing' }
  | { kind: 'open' }
  /** Lost; the next attempt starts after the pause. */
  | { kind: 'waiting'; attempt: number; delayMs: number }
  /** Every attempt failed; what was queued has been reported unsent. */
  | { kind: 'offline' };

export interface SendOptions {
  /** Reported to `onDelivered` or `onUnsent` when the message did not go out at once. */
  id?: string;
  /** Held while the session is busy with a turn (a new message waits for the running turn). */
  whenIdle?: boolean;
}

export interface LinkHandlers {
  onEvent: (message: ServerMessage) => void;
  onStatus?: (status: LinkStatus) => void;
  /** After a reconnection and before the queue goes out: catch up on what the lost socket missed. */
  onReopen?: () => Promise<unknown> | void;
  onDelivered?: (ids: string[]) => void;
  onUnsent?: (ids: string[]) => void;
}

interface Entry extends SendOptions {
  message: ClientMessage;
}

/**
 * The owner of a session's socket: a `Session` while it lives, a new one after a loss with a
 * growing pause, and an ordered queue so that nothing sent meanwhile is dropped. With no failure
 * every message goes out exactly when a bare `Session` would send it.
 */
export class SessionLink {
  private session: Session | null = null;
  private queue: Entry[] = [];
  private attempt = 0;
  private everOpened = false;
  private busy = false;
  private closed = false;
  private timer: ReturnType<typeof setTimeout> | null = null;
  private syncRound = 0;
  private failedOnce = false;
  private current: LinkStatus = { kind: 'connecting', attempt: 0, afterLoss: false };

  constructor(
    readonly sessionId: string,
    readonly workspace: string,
    readonly agent: string,
    private readonly handlers: LinkHandlers,
    private readonly timing: LinkTiming = LINK_TIMING,
  ) {
    this.connect();
  }

  get status(): LinkStatus {
    return this.current;
  }

  /** 'sent' when it went out now; 'queued' when it waits for the socket or the end of the turn. */
  send(message: ClientMessage, options: SendOptions = {}): 'sent' | 'queued' {
    if (this.closed) return 'queued';
    const entry: Entry = { message, ...options };
    this.queue.push(entry);
    if (this.current.kind === 'open') this.flush();
    if (!this.queue.includes(entry)) return 'sent';
    if (this.current.kind === 'offline') this.reconnectNow();
    return 'queued';
  }

  /** Messages marked `whenIdle` wait while busy. */
  setBusy(busy: boolean): void {
    if (this.busy === busy) return;
    this.busy = busy;
    if (!busy && this.current.kind === 'open') this.flush();
  }

  /** A new round of attempts, starting now (the user asked, or sent something while offline). */
  reconnectNow(): void {
    if (this.closed || this.session) return;
    if (this.timer !== null) clearTimeout(this.timer);
    this.attempt = 0;
    this.connect();
  }

  close(): void {
    this.closed = true;
    if (this.timer !== null) clearTimeout(this.timer);
    this.timer = null;
    this.session?.close();
    this.session = null;
  }

  private setStatus(status: LinkStatus) {
    this.current = status;
    this.handlers.onStatus?.(status);
  }

  private connect() {
    this.timer = null;
    this.setStatus({ kind: 'connecting', attempt: this.attempt, afterLoss: this.everOpened || this.failedOnce });
    const session: Session = new Session(this.sessionId, this.workspace, this.agent, {
      onEvent: (message) => this.handlers.onEvent(message),
      onOpen: () => this.opened(session),
      onClose: () => this.lost(session),
    });
    this.session = session;
  }

  private opened(session: Session) {
    if (session !== this.session) return;
    this.attempt = 0;
    if (!this.everOpened) {
      this.everOpened = true;
      this.setStatus({ kind: 'open' });
      this.flush();
      return;
    }
    this.setStatus({ kind: 'syncing' });
    const round = ++this.syncRound;
    const release = () => {
      if (round !== this.syncRound || session !== this.session || this.closed) return;
      this.setStatus({ kind: 'open' });
      this.flush();
    };
    let caughtUp: Promise<unknown>;
    try {
      caughtUp = Promise.resolve(this.handlers.onReopen?.());
    } catch {
      caughtUp = Promise.resolve();
    }
    caughtUp.then(release, release);
  }

  private lost(session: Session) {
    if (session !== this.session) return;
    this.session = null;
    this.syncRound++;
    this.failedOnce = true;
    this.attempt += 1;
    if (this.attempt > this.timing.attempts) {
      this.giveUp();
      return;
    }
    const delayMs = Math.min(this.timing.firstDelayMs * 2 ** (this.attempt - 1), this.timing.maxDelayMs);
    this.setStatus({ kind: 'waiting', attempt: this.attempt, delayMs });
    this.timer = setTimeout(() => this.connect(), delayMs);
  }

  private giveUp() {
    const ids = this.queue.flatMap((e) => (e.id ? [e.id] : []));
    this.queue = [];
    this.setStatus({ kind: 'offline' });
    if (ids.length > 0) this.handlers.onUnsent?.(ids);
  }

  /** Sends what may go now, in order; a held message does not hold back the ones behind it. */
  private flush() {
    const delivered: string[] = [];
    const kept: Entry[] = [];
    let failed = false;
    for (const entry of this.queue) {
      if (failed || (entry.whenIdle && this.busy)) kept.push(entry);
      else if (this.session?.send(entry.message)) {
        if (entry.id) delivered.push(entry.id);
      } else {
        failed = true;
        kept.push(entry);
      }
    }
    this.queue = kept;
    if (delivered.length > 0) this.handlers.onDelivered?.(delivered);
  }
}
