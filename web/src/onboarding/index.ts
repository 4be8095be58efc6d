export { OnboardingDialog, ONBOARDING_POLL_MS } from './OnboardingDialog';
export type { FinishChoice } from './onboardingModel';
