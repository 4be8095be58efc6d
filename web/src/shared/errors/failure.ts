/** A failure as the page reads it: the shell's kind of error ("other" when none came) and its text. */
export interface Failure {
  kind: string;
  message: string;
}

/** The shell's bridge rejects with {kind, message}; an Error or a bare text counts as of the kind "other". */
export function failureOf(error: unknown): Failure {
  if (typeof error === 'string') return { kind: 'other', message: error };
  if (error === null || typeof error !== 'object') return { kind: 'other', message: '' };
  const { kind, message } = error as { kind?: unknown; message?: unknown };
  return {
    kind: typeof kind === 'string' && kind !== '' ? kind : 'other',
    message: typeof message === 'string' ? message : '',
  };
}
