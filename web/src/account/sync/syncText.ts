/** The texts the account screens make of sync results: the age of the last pass and a pass's summary. */
import type { SyncReport } from '../../state/types';

/** "just now", "12s ago", "3m ago", "5h ago", "2d ago" for the time of the last pass; "never" without one. */
export function formatLastSync(at: number | null, now: number = Date.now()): string {
  if (at === null) return 'never';
  const seconds = Math.round((now - at) / 1000);
  if (seconds < 5) return 'just now';
  if (seconds < 60) return `${seconds}s ago`;
  const minutes = Math.round(seconds / 60);
  if (minutes < 60) return `${minutes}m ago`;
  const hours = Math.round(minutes / 60);
  if (hours < 24) return `${hours}h ago`;
  return `${Math.round(hours / 24)}d ago`;
}

/** "3 pushed · 0 pulled", with deletes and conflicts only when there were any; a missing figure counts as 0. */
export function summarizeSyncReport(report: Partial<SyncReport>): string {
  const parts = [`${report.pushed ?? 0} pushed`, `${report.applied_remote ?? 0} pulled`];
  const deleted = report.deleted_remote ?? 0;
  if (deleted > 0) parts.push(`${deleted} deleted`);
  const conflicts = report.conflicts?.length ?? 0;
  if (conflicts > 0) parts.push(`${conflicts} ${conflicts === 1 ? 'conflict' : 'conflicts'}`);
  return parts.join(' · ');
}
