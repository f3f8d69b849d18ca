/**
 * The text shown for a failure, whatever was thrown: an Error's message, a thrown string as it
 * is, anything else as `String()` writes it. With a fallback, a failure that carries no text of
 * its own (an empty message, an empty string, anything that is neither) shows the fallback.
 */
export function errorText(error: unknown, fallback?: string): string {
  if (fallback === undefined) return error instanceof Error ? error.message : String(error);
  if (error instanceof Error && error.message !== '') return error.message;
  if (typeof error === 'string' && error !== '') return error;
  return fallback;
}
