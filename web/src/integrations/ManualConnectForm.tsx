import { useState } from 'react';
import type { CloudStatus } from '../api/cloud';
import { integrationsCatalog } from '../i18n/feature/integrationsCatalog';
import { useLocale } from '../i18n/useI18n';
import { connectorTitle, fieldLabel } from './connectorText';
import { McpStartButton } from './McpSignInPane';
import { INTEGRATIONS_TIMING, type IntegrationsTiming } from './timing';
import './integrations.css';
import type { Connector } from './types';
import { useConnectSubmit } from './useConnectSubmit';

interface Props {
  connector: Connector;
  cloud: CloudStatus | null;
  onSuccess: () => void;
  manualOnly?: boolean;
  timing?: IntegrationsTiming;
}

export function ManualConnectForm({ connector, onSuccess, manualOnly, timing = INTEGRATIONS_TIMING }: Props) {
  const t = integrationsCatalog.useFeatureI18n();
  const locale = useLocale();
  const english = locale === 'en';
  const [values, setValues] = useState<Record<string, string>>({});
  const { busy, error, submit } = useConnectSubmit(onSuccess);
  const fields = connector.fields ?? [];
  const instructions = connector.instructions ?? [];

  return (
    <form
      className="manual-connect"
      onSubmit={(e) => {
        e.preventDefault();
        void submit(connector.name, values);
      }}
    >
      {!manualOnly && connector.mcp ? (
        <>
          <McpStartButton
            connector={connector}
            label={t('connect.oneClick', { connector: connectorTitle(connector) })}
            timing={timing}
            onSuccess={onSuccess}
          />
          {fields.length > 0 && <p className="integrations-muted">{t('connect.orManual')}</p>}
        </>
      ) : null}
      {instructions.length > 0 && (
        <ol className="manual-steps">
          {english ? (
            instructions.map((step, i) => <li key={i}>{step}</li>)
          ) : (
            <li>{t('metadata.credentialInstructions')}</li>
          )}
        </ol>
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
