/**
 * Signing out from the settings dialog, with or without revoking this device's token at the
 * service: the tracker signs out, the notice follows, and the frame returns to the sign-in screen.
 */
import { draftNotSavedText } from '../account/sync/draftNotSaved';
import type { SyncTrackerView } from '../account/sync/useSyncTracker';
import { showToast } from '../ui/toast';

export const REVOKE_DEVICE_PROMPT =
  "Sign out and revoke this device's access from NoteLoom Cloud? You'll need to sign in again to sync.";

/**
 * A failed `sync_disconnect` still signs out here. Only a rich draft that could not be saved keeps
 * the account signed in: that is said in an error notice, and the frame stays where it is.
 */
export async function signOutFromSettings(
  tracker: Pick<SyncTrackerView, 'disconnect'>,
  revoke: boolean,
  onSignedOut: () => void,
): Promise<void> {
  if (revoke && !window.confirm(REVOKE_DEVICE_PROMPT)) return;
  try {
    await tracker.disconnect(revoke);
  } catch (error) {
    showToast(draftNotSavedText(error), 'error');
    return;
  }
  showToast(revoke ? 'Device revoked' : 'Signed out', 'success');
  onSignedOut();
}
