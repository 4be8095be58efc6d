import { providerLogoUrl } from './providerLogos';

export function ProviderLogo({ id, title, size = 32 }: { id: string; title?: string; size?: number }) {
  const url = providerLogoUrl(id);
  return (
    <span
      className="provider-logo"
      style={{ width: size, height: size, borderRadius: size / 4, background: '#f6f7f8', fontSize: size * 0.45 }}
      aria-hidden="true"
    >
      {url ? <img src={url} alt="" width={size * 0.6} height={size * 0.6} /> : (title || id).charAt(0).toUpperCase()}
    </span>
  );
}
