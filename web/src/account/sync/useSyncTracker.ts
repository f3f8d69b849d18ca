/**
 * The sync tracker as the settings dialog holds it: one tracker for the dialog's whole life, its
 * timers running while the dialog is mounted, following the open vault.
 */
import { useEffect, useMemo, useState, useSyncExternalStore } from 'react';

import type { VaultPath } from '../../ipc/paths';
import { SyncTracker, type SyncTrackerState } from './syncTracker';

export interface SyncTrackerView extends SyncTrackerState {
  runNow(): Promise<void>;
  /** Rejects only with the `DraftFlushError` of a sign-out that a pending rich draft stopped. */
  disconnect(revoke?: boolean): Promise<void>;
  refreshStatus(): Promise<void>;
  /**
   * Takes up the open vault again as when it opened (resume its session, read the status, one
   * pass): after a sign-in inside the workspace, which links no vault, so that the open vault has
   * a session before the next timed pass instead of at the next start.
   */
  resumeOpenVault(): void;
}

export function useSyncTracker(vaultPath: VaultPath | null): SyncTrackerView {
  const [tracker] = useState(() => new SyncTracker());
  useEffect(() => tracker.start(), [tracker]);
  useEffect(() => (vaultPath ? tracker.follow(vaultPath) : undefined), [tracker, vaultPath]);
  const state = useSyncExternalStore(tracker.subscribe, tracker.getState);
  return useMemo(
    () => ({
      ...state,
      runNow: tracker.runNow,
      disconnect: tracker.disconnect,
      refreshStatus: tracker.refreshStatus,
      resumeOpenVault: () => {
        if (vaultPath) tracker.follow(vaultPath);
        else void tracker.refreshStatus();
      },
    }),
    [state, tracker, vaultPath],
  );
}
