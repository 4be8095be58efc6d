import type { ReactNode } from 'react';
import { openExternal } from '../boot/bridge';
import { useI18n } from '../i18n/useI18n';
import { localizeProvider } from './providerOverlay';
import { formLayout, showsField, type FieldDescriptor } from './providerLogic';
import { OLLAMA_DOWNLOAD_URL, PROVIDER_KEY_LINKS } from './providerLinks';
import { ProviderLogo } from './ProviderLogo';
import { StatusText } from './ProviderGallery';
import type { ProviderSetup } from './useProviderSetup';
import { keyLinkLabel } from './verifyErrorText';
import { Icon } from '../shared/icons/Icon';

const MASK = '••••••••';

export function ProviderForm({ setup, footer }: { setup: ProviderSetup; footer?: ReactNode }) {
  const { t, locale } = useI18n();
  if (!setup.sel || !setup.info) return null;
  const info = localizeProvider(setup.info, locale);
  const { chooser, primary, plain, endpoint } = formLayout(info);
  const testing = setup.verify.state === 'testing';
  const chosen = chooser ? setup.fields[chooser.key] || chooser.default || '' : '';
  const choice = chooser?.choices?.find((c) => c.value === chosen);
  const keyLink = PROVIDER_KEY_LINKS[info.name];
  const savedMark = info.needs_key ? t('provider.testedSaved') : t('provider.detected');

  const input = (field: FieldDescriptor, withTest: boolean) => (
    <div className="provider-field" key={field.key} data-field={field.key}>
      <label>
        <span>{field.label ?? field.key}</span>
        <span className="provider-input-row">
          <input
            type={field.secret ? 'password' : 'text'}
            value={setup.fields[field.key] ?? ''}
            placeholder={field.secret && setup.credentialed && !setup.dirty ? MASK : (field.placeholder ?? '')}
            onChange={(e) => setup.setFieldValue(field.key, e.target.value)}
            onBlur={() => void setup.saveField(field.key)}
          />
          {withTest && (
            <button
              type="button"
              data-testid="provider-test"
              disabled={testing || !(setup.secretFilled || setup.credentialed)}
              onClick={() => void setup.runTestAndSave()}
            >
              {testing ? '…' : info.needs_key ? t('provider.test') : t('provider.detect')}
            </button>
          )}
        </span>
      </label>
      {withTest && setup.savedState && (
        <span className="provider-saved" data-testid="provider-saved">
          ✓ {savedMark}
        </span>
      )}
      {setup.fieldSaved === field.key && <span className="provider-saved">✓ {t('provider.saved')}</span>}
      {field.help && <p className="muted">{field.help}</p>}
    </div>
  );

  return (
    <div className="provider-form" data-testid="provider-form" data-provider={info.name}>
      <header className="provider-form-head">
        <button type="button" className="models-link" onClick={setup.backToGallery}>
          ‹ {t('provider.allProviders')}
        </button>
        <ProviderLogo id={info.name} title={info.title} size={36} />
        <div>
          <h3>{info.title ?? info.name}</h3>
          <StatusText status={setup.statusFor(info)} />
        </div>
      </header>
      {info.blurb && <p className="muted">{info.blurb}</p>}
      {plain.map((f) => input(f, !chooser && f === primary))}
      {chooser && (
        <div className="provider-chooser" data-field={chooser.key}>
          <span>{chooser.label ?? chooser.key}</span>
          <div role="radiogroup">
            {chooser.choices!.map((c) => (
              <label key={c.value} className="provider-choice">
                <input
                  type="radio"
                  name={`${info.name}-${chooser.key}`}
                  checked={c.value === chosen}
                  onChange={() => setup.setFieldValue(chooser.key, c.value)}
                />
                {c.label ?? c.value}
                {c.tag && <span className="models-badge">{c.tag}</span>}
              </label>
            ))}
          </div>
          <div className="provider-choice-box">
            {choice?.desc && <p>{choice.desc}</p>}
            {choice?.command && (
              <button
                type="button"
                className="provider-command"
                title={t('provider.copyCommand')}
                onClick={() => void navigator.clipboard?.writeText(choice.command!).catch(() => undefined)}
              >
                <code>{choice.command}</code>
              </button>
            )}
            {(info.fields ?? []).filter((f) => f.show_when && showsField(f, setup.fields)).map((f) => input(f, false))}
            <div className="provider-choice-foot">
              {setup.savedState ? (
                <span className="provider-saved" data-testid="provider-saved">
                  ✓ {t('provider.testedSaved')}
                </span>
              ) : (
                <span className="muted">{t('provider.readOnlyCheck')}</span>
              )}
              <button
                type="button"
                data-testid="provider-test"
                disabled={testing}
                onClick={() => void setup.runTestAndSave()}
              >
                {testing ? '…' : t('provider.testSave')}
              </button>
            </div>
          </div>
        </div>
      )}
      {info.needs_key && keyLink && (
        <p className="muted provider-key-link">
          {t('provider.noKeyYet')}{' '}
          <a href={keyLink.url} onClick={(e) => (e.preventDefault(), openExternal(keyLink.url))}>
            {t('provider.createAt', { site: keyLinkLabel(info.name, keyLink.label, locale) })} ↗
          </a>{' '}
          {t('provider.aboutMinute')}
        </p>
      )}
      {!info.needs_key && (
        <p className="muted">
          {t('provider.ollamaLocal')}{' '}
          <a href={OLLAMA_DOWNLOAD_URL} onClick={(e) => (e.preventDefault(), openExternal(OLLAMA_DOWNLOAD_URL))}>
            {t('provider.installOllama')} ↗
          </a>
        </p>
      )}
      {endpoint &&
        (setup.showEndpoint ? (
          input(endpoint, false)
        ) : (
          <button type="button" className="models-link" onClick={() => setup.setShowEndpoint(true)}>
            {t('provider.customEndpoint')} <Icon name="chevronDown" size={12} />
          </button>
        ))}
      <p className="provider-error" role="alert" data-testid="provider-error">
        {setup.verify.state === 'error' ? setup.verify.msg : ''}
      </p>
      {footer}
    </div>
  );
}
