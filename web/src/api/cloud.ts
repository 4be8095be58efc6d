import { get, post, seg } from './transport';

export interface CloudStatus {
  signed_in?: boolean;
  account?: string;
}

export const getCloudStatus = (): Promise<CloudStatus> => get('/v1/cloud/status');
export const cloudLogin = () => post('/v1/cloud/login');
export const cloudLogout = () => post('/v1/cloud/logout');
export const getCloudGallery = () => get('/v1/cloud/gallery');
export const getCloudGalleryDetail = (item: string) => get(`/v1/cloud/gallery/${seg(item)}`);

export interface CloudWaitTiming {
  fastMs: number;
  slowMs: number;
  fastPolls: number;
  maxPolls: number;
}

export const CLOUD_WAIT_TIMING: CloudWaitTiming = { fastMs: 500, slowMs: 2000, fastPolls: 40, maxPolls: 90 };

export function waitForCloudSignIn(
  onDone: (status: CloudStatus | null) => void,
  timing: CloudWaitTiming = CLOUD_WAIT_TIMING,
): () => void {
  let polls = 0;
  let cancelled = false;
  let timer: ReturnType<typeof setTimeout> | undefined;

  const poll = async () => {
    polls += 1;
    const status = await getCloudStatus().catch(() => null);
    if (cancelled) return;
    if (status && status.signed_in) return onDone(status);
    if (polls >= timing.maxPolls) return onDone(null);
    timer = setTimeout(poll, polls < timing.fastPolls ? timing.fastMs : timing.slowMs);
  };
  timer = setTimeout(poll, timing.fastMs);
  return () => {
    cancelled = true;
    clearTimeout(timer);
  };
}
