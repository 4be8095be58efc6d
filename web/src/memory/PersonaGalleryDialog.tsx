import { useEffect, useState } from 'react';
import { getCloudGallery, getCloudStatus } from '../api/cloud';
import { getPersonas } from '../api/personas';
import { productManifest } from '../boot/productManifest';
import { useLatest } from '../shared/useLatest';

export function PersonaGalleryDialog({ onClose }: { onClose: () => void }) {
  const [loading, setLoading] = useState(true);
  const latestClose = useLatest(onClose);
  useEffect(() => {
    let live = true;
    const settle = (p: Promise<unknown>) => p.catch(() => undefined);
    Promise.all([settle(getCloudStatus()), settle(getPersonas()), settle(getCloudGallery())]).then(
      () => live && setLoading(false),
    );
    const onKey = (e: KeyboardEvent) => e.key === 'Escape' && latestClose.current();
    window.addEventListener('keydown', onKey);
    return () => {
      live = false;
      window.removeEventListener('keydown', onKey);
    };
  }, [latestClose]);
  return (
    <div
      className="dialog-backdrop"
      data-testid="persona-gallery"
      onMouseDown={(e) => e.target === e.currentTarget && onClose()}
    >
      <div className="dialog" role="dialog" aria-modal="true" aria-label="Persona Gallery">
        <header className="dialog-head">
          <div>
            <h2>Persona Gallery</h2>
            <p className="muted">Curated agents, ready to install. Installs stay disabled until you approve them.</p>
          </div>
          <button type="button" className="icon-button" aria-label="Close" onClick={onClose}>
            ×
          </button>
        </header>
        {loading ? (
          <div className="gallery-loading">
            <p className="muted">Loading the gallery…</p>
            {[0, 1, 2].map((i) => (
              <div key={i} className="gallery-placeholder" />
            ))}
          </div>
        ) : (
          !productManifest.cloudSignInEnabled && (
            <div className="gallery-off">
              <h3>Cloud Gallery is not enabled</h3>
              <p className="muted">
                Tenvora works without a cloud account. Install a persona from a local folder or Git URL on the Personas
                page.
              </p>
            </div>
          )
        )}
      </div>
    </div>
  );
}
