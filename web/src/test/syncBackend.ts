/** A signed-in account's sync, as the back end answers it, for tests of the sync tracker and the screens over it. */
import type { SyncReport, SyncStatus } from '../state/types';
import type { CommandAnswer } from './fakeBackend';

export const syncStatus = (change: Partial<SyncStatus> = {}): SyncStatus => ({
  connected: true,
  email: 'ada@example.test',
  device_id: 'device-1',
  device_name: 'Desk',
  cursor: 4,
  last_report: null,
  ...change,
});

/** A pass that pulled one change and pushed two. */
export const syncReport = (change: Partial<SyncReport> = {}): SyncReport => ({
  pulled: 1,
  pushed: 2,
  deleted_remote: 0,
  applied_remote: 1,
  conflicts: [],
  cursor: 5,
  head: 5,
  errors: [],
  ...change,
});

/** The sync commands of a signed-in computer whose status is `status` and whose passes end in `report`. */
export const signedInSyncCommands = (
  status: SyncStatus,
  report: SyncReport,
): Record<string, CommandAnswer> => ({
  sync_is_connected: () => true,
  sync_resume: () => true,
  sync_status: () => status,
  sync_now: () => report,
  sync_disconnect: () => null,
});
