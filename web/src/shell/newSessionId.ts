export function newSessionId(): string {
  const uuid = globalThis.crypto?.randomUUID?.();
  if (uuid) return uuid.slice(0, 12);
  return Math.random().toString(36).slice(2).padEnd(12, '0').slice(0, 12);
}
