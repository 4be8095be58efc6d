import { useState } from 'react';
import { PersonaGalleryDialog } from './PersonaGalleryDialog';
import { PersonaList } from './PersonaList';
import './memory.css';

export function PersonasTab({ onOpenPersona }: { onOpenPersona?: (id: string) => void }) {
  const [gallery, setGallery] = useState(false);
  const [reloadKey, setReloadKey] = useState(0);
  return (
    <div className="personas-tab" data-testid="personas-tab">
      <header className="settings-header">
        <h2>Personas</h2>
        <p className="muted">
          Choose which agents are enabled and shown in the new-session picker, and install new persona bundles.
        </p>
      </header>
      <PersonaList onOpenPersona={onOpenPersona} reloadKey={reloadKey} />
      <section className="settings-card settings-card-row">
        <h3>Browse the Persona Gallery</h3>
        <button type="button" onClick={() => setGallery(true)}>
          Open →
        </button>
      </section>
      {gallery && (
        <PersonaGalleryDialog
          onClose={() => {
            setGallery(false);
            setReloadKey((k) => k + 1);
          }}
        />
      )}
    </div>
  );
}
