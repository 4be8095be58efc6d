import { useState } from 'react';
import { integrationsCatalog } from '../i18n/feature/integrationsCatalog';

/** Disconnects one workspace or installation; stays disabled until the request settles. */
export function DisconnectButton({ disconnect, onDone }: { disconnect: () => Promise<unknown>; onDone: () => void }) {
  const t = integrationsCatalog.useFeatureI18n();
  const [busy, setBusy] = useState(false);
  return (
    <button
      className="secondary-button"
      disabled={busy}
      onClick={() => {
        setBusy(true);
        disconnect()
          .catch(() => undefined)
          .finally(() => {
            setBusy(false);
            onDone();
          });
      }}
    >
      {t('common.disconnect')}
    </button>
  );
}
