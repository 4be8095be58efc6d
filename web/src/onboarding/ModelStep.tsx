import { useState } from 'react';
import { useI18n } from '../i18n/useI18n';
import { ProviderForm, ProviderGallery, type ProviderSetup } from '../models';
import { MARK_URL } from '../assets/brandAssets';
import { nextAction } from './onboardingModel';

export function ModelStep({ setup, onNext, onSkip }: { setup: ProviderSetup; onNext: () => void; onSkip: () => void }) {
  const { t } = useI18n();
  const [warn, setWarn] = useState(false);
  const testing = setup.verify.state === 'testing';
  const action = nextAction({
    providers: setup.providers,
    keylessOk: setup.keylessOk,
    sel: setup.sel,
    dirty: setup.dirty,
    secretFilled: setup.secretFilled,
    credentialed: setup.credentialed,
    testing,
  });
  const next = async () => {
    if (action === 'disabled') return;
    if (action === 'testFirst') {
      setup.cancelBackTimer();
      if (!(await setup.runTestAndSave())) return;
    }
    onNext();
  };
  return (
    <div className="onboarding-step" data-step="0">
      <header className="onboarding-head">
        <h2>
          <img src={MARK_URL} width={24} height={24} alt="" /> {t('onboarding.welcome')}
        </h2>
        <p className="muted">{t('onboarding.modelIntro')}</p>
      </header>
      <div className="onboarding-body">
        {setup.sel ? (
          <ProviderForm setup={setup} />
        ) : (
          <ProviderGallery setup={setup} layout="onboarding" showLastUsed={false} />
        )}
      </div>
      <footer className="onboarding-footer">
        {warn ? (
          <span className="muted">
            {t('onboarding.skipWarning')}{' '}
            <button type="button" className="link-button" onClick={onSkip}>
              {t('onboarding.skipAnyway')}
            </button>
          </span>
        ) : (
          <button type="button" className="link-button" onClick={() => setWarn(true)}>
            {t('onboarding.skipSetup')}
          </button>
        )}
        <button
          type="button"
          className="primary"
          data-testid="onboarding-next"
          disabled={action === 'disabled'}
          onClick={() => void next()}
        >
          {testing ? t('onboarding.checking') : t('onboarding.next')}
        </button>
      </footer>
      <p className="muted onboarding-help">{t('onboarding.modelHelp')}</p>
    </div>
  );
}
