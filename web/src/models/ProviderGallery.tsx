import type { ProviderSetup, StatusLine } from './useProviderSetup';
import { ProviderLogo } from './ProviderLogo';

export function StatusText({ status }: { status: StatusLine }) {
  return (
    <span className={status.ok ? 'provider-status ok' : 'provider-status'}>
      {status.ok && '✓ '}
      {status.text}
    </span>
  );
}

export function ProviderGallery({
  setup,
  layout,
  showLastUsed,
}: {
  setup: ProviderSetup;
  layout: 'settings' | 'onboarding';
  showLastUsed: boolean;
}) {
  return (
    <div className={`provider-gallery provider-gallery-${layout}`} data-testid="provider-gallery">
      {setup.ordered.map((p) => (
        <button
          type="button"
          key={p.name}
          className="provider-tile"
          data-provider={p.name}
          onClick={() => setup.openProvider(p.name)}
        >
          <ProviderLogo id={p.name} title={p.title} />
          <span className="provider-tile-text">
            <span className="provider-title">{p.title ?? p.name}</span>
            <StatusText status={setup.statusFor(p, { lastUsed: showLastUsed })} />
          </span>
          <span aria-hidden="true">›</span>
        </button>
      ))}
    </div>
  );
}
