import { useState } from 'react';
import { setOnboarded } from '../api/settings';
import { useProviderSetup } from '../models';
import { DoneStep } from './DoneStep';
import { LocalStep } from './LocalStep';
import { ModelStep } from './ModelStep';
import type { FinishChoice } from './onboardingModel';
import './onboarding.css';

export const ONBOARDING_POLL_MS = 3000;

export function OnboardingDialog({
  onDone,
  pollMs = ONBOARDING_POLL_MS,
}: {
  onDone: (choice: FinishChoice) => void;
  pollMs?: number;
}) {
  const [step, setStep] = useState(0);
  const setup = useProviderSetup();
  const finish = async (choice: FinishChoice) => {
    await setOnboarded(true).catch(() => undefined);
    onDone(choice);
  };
  return (
    <div className="onboarding-backdrop" data-testid="onboarding">
      <div className="onboarding-panel" role="dialog" aria-modal="true">
        <div className="onboarding-dots" aria-hidden="true">
          {[0, 1, 2].map((i) => (
            <span key={i} className={i <= step ? 'on' : ''} />
          ))}
        </div>
        {step === 0 && <ModelStep setup={setup} onNext={() => setStep(1)} onSkip={() => void finish(null)} />}
        {step === 1 && <LocalStep pollMs={pollMs} onContinue={() => setStep(2)} />}
        {step === 2 && <DoneStep onFinish={(choice) => void finish(choice)} />}
      </div>
    </div>
  );
}
