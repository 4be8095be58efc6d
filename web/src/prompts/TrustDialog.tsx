import { useState } from 'react';
import { setWorkspaceTrusted } from '../api';
import { workspaceCatalog } from '../i18n/feature/workspaceCatalog';
import type { TrustRequest } from './promptItems';
import { Icon } from '../shared/icons/Icon';

export function TrustDialog({ request, onClose }: { request: TrustRequest; onClose: () => void }) {
  const t = workspaceCatalog.useFeatureI18n();
  const [saving, setSaving] = useState(false);
  const [error, setError] = useState('');
  const trust = async () => {
    setSaving(true);
    setError('');
    const answer: any = await setWorkspaceTrusted(request.workspace, true).catch(() => null);
    setSaving(false);
    if (answer?.ok) onClose();
    else setError((typeof answer?.error === 'string' && answer.error) || t('trust.error'));
  };
  return (
    <div className="modal-backdrop">
      <div
        className="modal trust-dialog"
        role="dialog"
        aria-modal="true"
        aria-labelledby="trust-title"
        data-testid="trust-dialog"
      >
        <div className="trust-mark" aria-hidden>
          <Icon name="sparkle" size={24} />
        </div>
        <h2 id="trust-title">{t('trust.title')}</h2>
        <p>{t('trust.body')}</p>
        <pre className="trust-commands">{(request.requested_commands ?? []).join('\n')}</pre>
        <p className="muted trust-workspace">{request.workspace}</p>
        {error && (
          <p className="form-error" role="alert">
            {error}
          </p>
        )}
        <div className="modal-actions">
          <button type="button" className="button" disabled={saving} onClick={onClose}>
            {t('trust.keepAsking')}
          </button>
          <button type="button" className="button primary" disabled={saving} onClick={trust}>
            {saving ? t('trust.saving') : t('trust.confirm')}
          </button>
        </div>
      </div>
    </div>
  );
}
