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
    }),
    [state, tracker],
  );
}
