/** The sentence shown when an action stopped because a pending rich draft could not be saved first. */
import { errorText } from '../../ipc/errorText';

const DRAFT_NOT_SAVED_PREFIX = 'The rich document is not saved yet: ';

export function draftNotSavedText(error: unknown): string {
  return DRAFT_NOT_SAVED_PREFIX + errorText(error);
}
