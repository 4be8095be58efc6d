import { useState } from 'react';
import type { CloudStatus } from '../api/cloud';
import { connectConnector } from '../api/connectors';
import { catalogD } from '../i18n/feature/catalogD';
import { useLocale } from '../i18n/useI18n';
import { connectorTitle, fieldLabel } from './connectorText';
import { McpStartButton } from './McpSignInPane';
import { INTEGRATIONS_TIMING, type IntegrationsTiming } from './timing';
import './integrations.css';
import type { Connector } from './types';

interface Props {
  connector: Connector;
  cloud: CloudStatus | null;
  onSuccess: () => void;
  manualOnly?: boolean;
  timing?: IntegrationsTiming;
}

export function ManualConnectForm({ connector, onSuccess, manualOnly, timing = INTEGRATIONS_TIMING }: Props) {
  const t = catalogD.useFeatureI18n();
  const locale = useLocale();
  const english = locale === 'en';
  const [values, setValues] = useState<Record<string, string>>({});
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState('');
  const fields = connector.fields ?? [];
  const instructions = connector.instructions ?? [];

  const submit = async () => {
    setBusy(true);
    setError('');
    try {
      const answer = await connectConnector(connector.name, values);
      if (answer?.ok) onSuccess();
      else setError(answer?.error || t('common.connectFailed'));
    } catch {
      setError(t('common.connectFailed'));
    } finally {
      setBusy(false);
    }
  };

  return (
    <form
      className="manual-connect"
      onSubmit={(e) => {
        e.preventDefault();
        void submit();
      }}
    >
      {!manualOnly && connector.mcp ? (
        <>
          <McpStartButton connector={connector} label={t('connect.oneClick', { connector: connectorTitle(connector) })} timing={timing} onSuccess={onSuccess} />
          {fields.length > 0 && <p className="integrations-muted">{t('connect.orManual')}</p>}
        </>
      ) : null}
      {instructions.length > 0 && (
        <ol className="manual-steps">{english ? instructions.map((step, i) => <li key={i}>{step}</li>) : <li>{t('metadata.credentialInstructions')}</li>}</ol>
      )}
      {fields.map((field) => (
        <label key={field.key} className="manual-field">
          <span>
            {fieldLabel(field, locale, t)}
            {!field.required && ` ${t('common.optional')}`}
          </span>
          <input
            name={field.key}
            type={field.secret ? 'password' : 'text'}
            placeholder={field.placeholder}
            value={values[field.key] ?? ''}
            onChange={(e) => setValues((v) => ({ ...v, [field.key]: e.target.value }))}
          />
          {field.help && <small>{english ? field.help : t('metadata.credentialLocal')}</small>}
        </label>
      ))}
      {error && <p className="integrations-error">{error}</p>}
      {fields.length > 0 && (
        <button type="submit" className="primary-button" disabled={busy}>
          {busy ? t('common.validating') : t('common.connect')}
        </button>
      )}
    </form>
  );
}
