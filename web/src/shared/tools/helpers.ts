import { workspaceCatalog } from '../../i18n/feature/workspaceCatalog';

export function truncate(text: string, n: number): string {
  const chars = Array.from(text ?? '');
  return chars.length <= n ? (text ?? '') : chars.slice(0, n - 1).join('') + '…';
}

export { baseName } from '../baseName';

const PLATFORM_NAMES: Record<string, string> = { slack: 'Slack', telegram: 'Telegram' };

export const platformName = (platform: string) => PLATFORM_NAMES[platform] ?? platform;

export function splitTarget(target: string): { platform: string; tail: string } {
  const parts = String(target ?? '').split(':');
  const tail = parts[1] ?? '';
  return {
    platform: platformName(parts[0]),
    tail: tail.includes('/') ? tail.slice(tail.lastIndexOf('/') + 1) : tail,
  };
}

const STATUS_KEYS = {
  pending: 'human.status.pending',
  in_progress: 'human.status.inProgress',
  done: 'human.status.done',
} as const;

export function todoStatusText(locale: string, status?: string): string {
  const key =
    status != null && Object.prototype.hasOwnProperty.call(STATUS_KEYS, status)
      ? STATUS_KEYS[status as keyof typeof STATUS_KEYS]
      : null;
  return key ? workspaceCatalog.translate(locale, key) : (status ?? '');
}

export function describeToolArgs(args: unknown): string {
  if (!args || typeof args !== 'object' || Array.isArray(args)) return '';
  return Object.entries(args as Record<string, unknown>)
    .map(([key, value]) => {
      let text = typeof value === 'string' ? value : (JSON.stringify(value) ?? String(value));
      if (text.length > 96) text = text.slice(0, 95) + '...';
      return `${key}=${text.replace(/\n/g, ' ')}`;
    })
    .join('  ');
}
