import { useState } from 'react';
import { connectConnector } from '../api/connectors';
import { integrationsCatalog } from '../i18n/feature/integrationsCatalog';

/** Sends credentials to a connector and keeps the busy flag and the error text of the form. */
export function useConnectSubmit(onSuccess: () => void) {
  const t = integrationsCatalog.useFeatureI18n();
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState('');
  const submit = async (name: string, fields: Record<string, string>) => {
    setBusy(true);
    setError('');
    try {
      const answer = await connectConnector(name, fields);
      if (answer?.ok) onSuccess();
      else setError(answer?.error || t('common.connectFailed'));
    } catch {
      setError(t('common.connectFailed'));
    } finally {
      setBusy(false);
    }
  };
  return { busy, error, submit };
}
