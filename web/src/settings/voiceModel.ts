import type { DownloadProgress } from '../boot/events';

export interface DictationStatus {
  recording?: boolean;
  model_installed?: boolean;
  model_verified?: boolean;
  test_passed?: boolean;
  download_in_progress?: boolean;
  model_bytes?: number;
  supported?: boolean;
  device_summary?: string;
  compatibility_reason?: string | null;
}

export type VoicePhase = 'idle' | 'verifying' | 'downloading' | 'testing' | 'transcribing';

export const DEFAULT_MODEL_BYTES = 147_964_211;

export function formatMiB(bytes: number | null | undefined): string {
  const count = typeof bytes === 'number' && Number.isFinite(bytes) ? bytes : 0;
  return `${Math.round(count / 1_048_576)} MiB`;
}

export const asDictationStatus = (value: unknown): DictationStatus | null =>
  value && typeof value === 'object' ? (value as DictationStatus) : null;

export const voiceReady = (s: DictationStatus | null) => Boolean(s?.supported && s.model_verified && s.test_passed);
export const canTest = (s: DictationStatus | null) => Boolean(s?.supported && s.model_verified);

export function downloadFigures(progress: DownloadProgress | null, status: DictationStatus | null) {
  const downloaded = progress?.downloaded_bytes ?? 0;
  const total = progress?.total_bytes || status?.model_bytes || 1;
  return { downloaded, total, percent: Math.min(100, Math.round((100 * downloaded) / total)) };
}
