import type { TextKey } from '../composerText';

export interface ModeOption {
  mode: string;
  label: TextKey;
  help: TextKey;
}

export const MODE_OPTIONS: readonly ModeOption[] = [
  { mode: 'discuss', label: 'composer.discuss', help: 'composer.discussHint' },
  { mode: 'interactive', label: 'composer.approvalMode', help: 'composer.approvalHint' },
  { mode: 'auto', label: 'composer.fullAccess', help: 'composer.fullAccessHint' },
];

export const OTHER_MODE_KEYS: Record<string, 'mode.plan' | 'mode.custom'> = {
  plan: 'mode.plan',
  custom: 'mode.custom',
};
