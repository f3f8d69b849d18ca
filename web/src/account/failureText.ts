/**
 * The sentence the account screens show for a failed account command. A request that never got an
 * answer from the cloud service reads as a sentence about the connection, not as the HTTP client's
 * text with its URL; every other rejection is shown as it came, kind prefix included.
 */
import { errorText } from '../ipc/errorText';

export const TEXT_SERVICE_UNREACHABLE = 'Couldn’t reach NoteLoom. Check your connection and try again.';

/** The HTTP client's texts for a connection that failed before or while the reply arrived. */
const UNREACHABLE = /^http error: (error sending request|request or response body error)\b/;

export function accountFailureText(failure: unknown): string {
  const text = errorText(failure);
  return UNREACHABLE.test(text) ? TEXT_SERVICE_UNREACHABLE : text;
}
