/**
 * Background sync while a vault is open in the workspace: timed rounds (2.5 s after start, then
 * every 15 s, and on window focus), the refresh after a sync report that changed files, the
 * debounced refresh after the back end announced applied remote changes, and the graph cache
 * warm-up 3 s after start, so that the graph pane opens on data already built.
 *
 * Threading: web view main thread; timers are the window's. Rounds never overlap; each of the
 * two event-driven refreshes runs one at a time. `stop` removes every timer and listener.
 */
import { isSignInLost } from '../ipc/account';
import type { SyncReport } from '../state/types';

export const FIRST_ROUND_MS = 2500;
export const ROUND_INTERVAL_MS = 15_000;
export const REMOTE_REFRESH_DELAY_MS = 250;
export const GRAPH_PREWARM_MS = 3000;

export const REMOTE_SYNC_APPLIED_EVENT = 'noteloom:remote-sync-applied';
export const SYNC_REPORT_EVENT = 'noteloom:sync-report';

export type RoundReason = 'startup' | 'interval' | 'focus';

export interface BackgroundSyncDeps {
  isSyncConnected(): Promise<boolean>;
  runSyncNow(): Promise<SyncReport>;
  /** Reloads the open vault from disk. */
  refresh(): Promise<void>;
  /** Loads the vault's graph into the shared graph cache (joining a load already cached or under way). */
  prewarmGraph(): Promise<unknown>;
  /** This Mac's sign-in is gone: sign out locally. */
  onSignInLost(): void;
  /** Subscribes to a back-end event; returns the unsubscribe function. */
  listenBackend(event: string, handler: () => void): () => void;
  /** The window the focus and sync-report events arrive on. */
  target: Window;
}

/** True when a pass changed local files (a push alone changes nothing here). */
export function reportChangedFiles(report: SyncReport): boolean {
  return (
    report.pulled > 0 || report.applied_remote > 0 || report.deleted_remote > 0 || report.conflicts.length > 0
  );
}

/** True when a reported pass changed anything, pushes included. */
export function reportChangedAnything(report: SyncReport): boolean {
  return reportChangedFiles(report) || report.pushed > 0;
}

/**
 * Collapses bursts of events into one run `delayMs` after the last event. Runs never overlap: an
 * event that comes while a run is under way brings one more run, `delayMs` after that run ended,
 * since the run under way may have read the vault before that event's pass changed it.
 */
export class DebouncedRefresh {
  private timer: ReturnType<typeof setTimeout> | null = null;
  private due = false;
  private running = false;

  constructor(
    private readonly run: () => Promise<void>,
    private readonly delayMs: number,
    private readonly onError: (error: unknown) => void,
  ) {}

  trigger(): void {
    this.due = true;
    this.arm();
  }

  cancel(): void {
    if (this.timer !== null) clearTimeout(this.timer);
    this.timer = null;
    this.due = false;
  }

  private arm(): void {
    if (this.timer !== null) clearTimeout(this.timer);
    this.timer = setTimeout(() => this.fire(), this.delayMs);
  }

  private fire(): void {
    this.timer = null;
    if (!this.due || this.running) return;
    this.due = false;
    this.running = true;
    this.run()
      .catch(this.onError)
      .finally(() => {
        this.running = false;
        if (this.due && this.timer === null) this.arm();
      });
  }
}

/** Starts background sync; returns the function that stops it. */
export function startBackgroundSync(deps: BackgroundSyncDeps): () => void {
  let stopped = false;
  let roundRunning = false;
  let reportRefreshRunning = false;
  let reportRefreshAgain = false;

  const round = async (reason: RoundReason) => {
    if (stopped || roundRunning) return;
    roundRunning = true;
    try {
      const connected = await deps.isSyncConnected().catch(() => false);
      if (!connected || stopped) return;
      const report = await deps.runSyncNow();
      if (stopped) return;
      if (reportChangedFiles(report)) {
        await deps.refresh();
        console.info('NoteLoom sync refresh applied', {
          reason,
          pulled: report.pulled,
          applied_remote: report.applied_remote,
          deleted_remote: report.deleted_remote,
          conflicts: report.conflicts.length,
        });
      }
    } catch (error) {
      if (stopped) return;
      if (isSignInLost(error)) {
        console.warn('NoteLoom device session revoked; signing out locally.');
        deps.onSignInLost();
      } else {
        console.error('NoteLoom background sync failed:', error);
      }
    } finally {
      roundRunning = false;
    }
  };

  const firstRound = setTimeout(() => void round('startup'), FIRST_ROUND_MS);
  const prewarm = setTimeout(() => {
    deps.prewarmGraph().catch((error: unknown) => console.error('graph cache prewarm failed:', error));
  }, GRAPH_PREWARM_MS);
  const interval = setInterval(() => void round('interval'), ROUND_INTERVAL_MS);
  const onFocus = () => void round('focus');
  deps.target.addEventListener('focus', onFocus);

  // A report that comes while its refresh runs brings one more refresh after it: the one under
  // way may have read the vault before that report's pass changed it.
  const refreshAfterReport = () => {
    reportRefreshRunning = true;
    reportRefreshAgain = false;
    deps
      .refresh()
      .catch((error: unknown) => console.error('manual sync refresh failed:', error))
      .finally(() => {
        reportRefreshRunning = false;
        if (reportRefreshAgain && !stopped) refreshAfterReport();
      });
  };
  const onReport = (event: Event) => {
    const report = (event as CustomEvent<SyncReport | null>).detail;
    if (!report || !reportChangedAnything(report) || stopped) return;
    if (reportRefreshRunning) reportRefreshAgain = true;
    else refreshAfterReport();
  };
  deps.target.addEventListener(SYNC_REPORT_EVENT, onReport);

  const remote = new DebouncedRefresh(
    () => (stopped ? Promise.resolve() : deps.refresh()),
    REMOTE_REFRESH_DELAY_MS,
    (error) => console.error('remote-sync refresh failed:', error),
  );
  const stopRemote = deps.listenBackend(REMOTE_SYNC_APPLIED_EVENT, () => remote.trigger());

  return () => {
    stopped = true;
    clearTimeout(firstRound);
    clearTimeout(prewarm);
    clearInterval(interval);
    deps.target.removeEventListener('focus', onFocus);
    deps.target.removeEventListener(SYNC_REPORT_EVENT, onReport);
    remote.cancel();
    stopRemote();
  };
}
