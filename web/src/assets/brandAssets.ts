import markUrl from './mark.png';
import metaLogoUrl from './providers/meta.svg';

export const MARK_URL = markUrl;

// Provider logos that ship as files; the rest are drawn inline.
export const PROVIDER_LOGOS: Readonly<Record<string, string>> = Object.freeze({ meta: metaLogoUrl });

export function providerLogoForModel(model: string): string | null {
  return /llama|meta/i.test(model) ? PROVIDER_LOGOS.meta : null;
}
