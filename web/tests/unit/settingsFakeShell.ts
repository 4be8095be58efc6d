// A scripted stand-in for the shell's bridge: each command answers from a queue or a fixed reply,
// answers can be held back and released, and events can be pushed to the page's listeners.
type Reply = { value: unknown } | { error: unknown } | { hold: true };

export interface Held {
  command: string;
  resolve: (v: unknown) => void;
  reject: (e: unknown) => void;
}

export function installFakeShell() {
  const calls: Array<{ command: string; args: Record<string, unknown> }> = [];
  const fixed = new Map<string, Reply>();
  const queued = new Map<string, Reply[]>();
  const held: Held[] = [];
  const listeners = new Map<string, Array<(e: { payload: unknown }) => void>>();
  window.hostBridge = {
    core: {
      invoke(command: string, args?: Record<string, unknown>) {
        calls.push({ command, args: args ?? {} });
        const reply = queued.get(command)?.shift() ?? fixed.get(command) ?? { error: `Command ${command} not found` };
        if ('hold' in reply) return new Promise((resolve, reject) => held.push({ command, resolve, reject }));
        return 'error' in reply ? Promise.reject(reply.error) : Promise.resolve(reply.value);
      },
    },
    event: {
      listen(name: string, handler: (e: { payload: unknown }) => void) {
        listeners.set(name, [...(listeners.get(name) ?? []), handler]);
        return Promise.resolve(() =>
          listeners.set(
            name,
            (listeners.get(name) ?? []).filter((h) => h !== handler),
          ),
        );
      },
    },
  };
  return {
    calls,
    held,
    answer: (command: string, reply: Reply) => void fixed.set(command, reply),
    queue: (command: string, ...replies: Reply[]) =>
      void queued.set(command, [...(queued.get(command) ?? []), ...replies]),
    emit: (name: string, payload: unknown) => (listeners.get(name) ?? []).forEach((h) => h({ payload })),
    listenerCount: (name: string) => (listeners.get(name) ?? []).length,
    named: (command: string) => calls.filter((c) => c.command === command),
    release: (command: string, reply: { value: unknown } | { error: unknown }) => {
      const index = held.findIndex((h) => h.command === command);
      const [h] = held.splice(index, 1);
      if ('error' in reply) h.reject(reply.error);
      else h.resolve(reply.value);
    },
  };
}

export const removeFakeShell = () => void delete window.hostBridge;

/** Lets pending promise callbacks run. */
export const settle = async () => {
  for (let i = 0; i < 5; i++) await Promise.resolve();
};
