export interface RemotePairing {
  pairing_id: string;
  expires_at?: number | null;
  qr_svg?: string | null;
  mobile_key_id?: string | null;
}

export interface RemoteDevice {
  id: string;
  name: string;
  platform: string;
  app_version: string;
  last_seen_at: number | null;
  status: string;
}

export interface RemoteSnapshot {
  enabled: boolean;
  status: string;
  devices: RemoteDevice[];
  pairing: RemotePairing | null;
}

export const QR_PREFIX = 'data:image/svg+xml;charset=utf-8,';

export const nowSeconds = (now: number) => Math.floor(now / 1000);

/** A pairing without an expiry counts as expiring now. */
export const remainingSeconds = (pairing: RemotePairing, nowSec: number) =>
  Math.max(0, (typeof pairing.expires_at === 'number' ? pairing.expires_at : nowSec) - nowSec);

export const qrImage = (pairing: RemotePairing | null) => (pairing?.qr_svg ? QR_PREFIX + encodeURIComponent(pairing.qr_svg) : null);

const twoDigits = (n: number) => String(n).padStart(2, '0');
export const countdownText = (seconds: number) => `${twoDigits(Math.floor(seconds / 60))}:${twoDigits(seconds % 60)}`;

type StatusKey = 'statusPairing' | 'statusAwaiting' | 'statusReady' | 'statusDisabled';

/** Only a pairing in progress gets its own line; every other enabled state reads as ready. */
export function statusLineKey(snapshot: RemoteSnapshot): StatusKey {
  if (snapshot.status === 'pairing') return 'statusPairing';
  if (snapshot.status === 'awaiting_confirmation') return 'statusAwaiting';
  return snapshot.enabled ? 'statusReady' : 'statusDisabled';
}

export const DEVICE_STATUS: Record<string, { key: 'deviceOnline' | 'deviceBusy' | 'deviceOffline'; tone: string }> = {
  online: { key: 'deviceOnline', tone: 'green' },
  busy: { key: 'deviceBusy', tone: 'amber' },
  offline: { key: 'deviceOffline', tone: 'grey' },
};
export const deviceStatus = (status: string) => DEVICE_STATUS[status] ?? DEVICE_STATUS.offline;

export function lastSeenText(lastSeenAt: number | null | undefined, locale: string): string | null {
  if (!lastSeenAt) return null;
  return new Date(lastSeenAt * 1000).toLocaleString(locale, { dateStyle: 'medium', timeStyle: 'short' });
}

/** Anything that is not an object is no snapshot; the screen keeps the one it has. */
export const asSnapshot = (value: unknown): RemoteSnapshot | null =>
  value && typeof value === 'object' ? (value as RemoteSnapshot) : null;
