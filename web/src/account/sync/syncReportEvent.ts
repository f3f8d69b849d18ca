/** Tells the frame about a pass this window ran, so that it reloads the vault when the pass changed it. */
import { SYNC_REPORT_EVENT } from '../../app/backgroundSync';
import type { SyncReport } from '../../state/types';

export function announceSyncReport(report: SyncReport): void {
  window.dispatchEvent(new CustomEvent<SyncReport>(SYNC_REPORT_EVENT, { detail: report }));
}
