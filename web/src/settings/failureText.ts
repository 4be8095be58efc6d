/** The text a failed shell command carries: an error's message, a rejected text itself, else nothing. */
export function failureText(error: unknown): string {
  if (error instanceof Error) return error.message;
  if (typeof error === 'string') return error;
  return '';
}
