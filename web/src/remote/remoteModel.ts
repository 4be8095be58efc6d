import { formatDateTime } from '../shared/dates';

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

export const qrImage = (pairing: RemotePairing | null) =>
  pairing?.qr_svg ? QR_PREFIX + encodeURIComponent(pairing.qr_svg) : null;

/** A phone's camera reads a code reliably from 4 screen pixels per module. */
export const QR_PIXELS_PER_MODULE = 4;
export const QR_MIN_SIZE = 168;

/**
 * The size to draw a pairing code at: 4 pixels per module, quiet zone included. The shell's SVG
 * is square, its width the modules times the size of one ("h" + that size in its path).
 */
export function qrDrawSize(svg: string | null | undefined): number {
  const width = Number(/<svg[^>]*\swidth="(\d+)"/.exec(svg ?? '')?.[1]);
  const module = Number(/h(\d+)v\1h-\1z/.exec(svg ?? '')?.[1]);
  if (!(width > 0) || !(module > 0)) return QR_MIN_SIZE;
  return Math.max(QR_MIN_SIZE, Math.round(width / module) * QR_PIXELS_PER_MODULE);
}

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
  return formatDateTime(new Date(lastSeenAt * 1000), locale);
}

/** Anything that is not an object is no snapshot; the screen keeps the one it has. */
export const asSnapshot = (value: unknown): RemoteSnapshot | null =>
  value && typeof value === 'object' ? (value as RemoteSnapshot) : null;

/** What a phone told about itself; a phone that has not reported yet is only its paired name. */
export function deviceKind(device: Pick<RemoteDevice, 'platform' | 'app_version'>): string {
  const platform = device.platform && device.platform !== 'unknown' ? device.platform : '';
  const version = device.app_version && device.app_version !== '0' ? device.app_version : '';
  return [platform, version].filter(Boolean).join(' ');
}
