export const OPEN_ONBOARDING = 'fennimor:open-onboarding';
