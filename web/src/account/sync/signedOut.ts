/** Recognises, in a failed call's text, that this computer's sign-in is gone. */
import { errorText } from '../../ipc/errorText';

const SIGNED_OUT_MARKS = ['not connected to NoteLoom', 'TOKEN_INVALID', 'SESSION_REVOKED', 'TOKEN_EXPIRED'];

/**
 * True when the error's text says the account is signed out here: no sign-in is stored, or the
 * service revoked or expired this device's token. Such a failure is shown as signed out, never as
 * an error.
 */
export function isSignedOutText(error: unknown): boolean {
  const text = errorText(error);
  return (
    SIGNED_OUT_MARKS.some((mark) => text.includes(mark)) ||
    text.toLowerCase().includes('revoked device token')
  );
}
