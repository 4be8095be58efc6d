export type FinishChoice = 'automations' | 'work' | null;

export interface ModelStepState {
  providers: Array<{ configured?: boolean; needs_key?: boolean }>;
  keylessOk: ReadonlySet<string>;
  sel: string | null;
  dirty: boolean;
  secretFilled: boolean;
  credentialed: boolean;
  testing: boolean;
}

/** A model is usable once a keyed provider is configured, a keyless one answered, or an open form is filled in. */
export function modelUsable(s: ModelStepState): boolean {
  if (s.providers.some((p) => p.configured && p.needs_key)) return true;
  if (s.keylessOk.size > 0) return true;
  return Boolean(s.sel && s.dirty && s.secretFilled);
}

/** What "Next" does on the model step. */
export function nextAction(s: ModelStepState): 'disabled' | 'testFirst' | 'advance' {
  if (s.testing || !modelUsable(s)) return 'disabled';
  // A provider that already has a saved key advances without testing the edits.
  if (s.sel && s.dirty && s.secretFilled && !s.credentialed) return 'testFirst';
  return 'advance';
}
