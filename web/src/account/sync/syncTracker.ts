/**
 * The sync tracker behind the settings dialog's cloud sections: it resumes the open vault's device
 * session, reads the sync status every 3 s, runs a pass every 45 s while signed in, and offers a
 * pass now, sign-out and a status refresh.
 *
 * Threading: web view main thread; timers are the window's. One pass at a time (the running flag;
 * a timer tick during a pass does nothing). Every call remembers the epoch it started in; a result
 * that comes back after the vault changed, a sign-out or `stop` has moved the epoch on is dropped.
 */
import {
  DraftFlushError,
  disconnectAccount,
  isSyncConnected,
  readSyncStatus,
  resumeSync,
  runSyncNow,
} from '../../ipc/account';
import { errorText } from '../../ipc/errorText';
import type { VaultPath } from '../../ipc/paths';
import type { SyncReport, SyncStatus } from '../../state/types';
import { isSignedOutText } from './signedOut';
import { announceSyncReport } from './syncReportEvent';

export interface SyncTrackerState {
  connected: boolean;
  status: SyncStatus | null;
  /** The report of the last pass this tracker ran. */
  lastReport: SyncReport | null;
  /** When that pass ended, in milliseconds since the epoch. */
  lastSyncAt: number | null;
  /** A pass started by this tracker is running. */
  busy: boolean;
  /** The text of the last failure. */
  error: string | null;
}

export const TRACKER_START: SyncTrackerState = {
  connected: false,
  status: null,
  lastReport: null,
  lastSyncAt: null,
  busy: false,
  error: null,
};

export const STATUS_POLL_MS = 3000;
export const PASS_INTERVAL_MS = 45_000;

export class SyncTracker {
  private state = TRACKER_START;
  private readonly listeners = new Set<() => void>();
  private running = false;
  private epoch = 0;

  getState = (): SyncTrackerState => this.state;

  subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };

  /** Starts the two timers; returns the function that stops them and drops every result under way. */
  start(): () => void {
    const poll = setInterval(() => void this.refreshStatus(), STATUS_POLL_MS);
    const pass = setInterval(() => {
      if (this.state.connected) void this.runNow();
    }, PASS_INTERVAL_MS);
    return () => {
      clearInterval(poll);
      clearInterval(pass);
      this.epoch += 1;
    };
  }

  /**
   * Takes up the vault at `vaultPath`: resumes its session when a sign-in is stored, then reads
   * the status and runs one pass. Returns the function that drops what is still under way.
   */
  follow(vaultPath: VaultPath): () => void {
    this.epoch += 1;
    const current = this.currentCheck();
    void (async () => {
      try {
        if (!(await isSyncConnected())) {
          if (current()) await this.refreshStatus();
          return;
        }
        if (!current()) return;
        const resumed = await resumeSync(vaultPath);
        if (!current()) return;
        if (!resumed) {
          this.replace(TRACKER_START);
          return;
        }
        await this.refreshStatus();
        if (current()) await this.runNow();
      } catch (error) {
        if (current()) this.update({ error: errorText(error) });
      }
    })();
    return () => {
      this.epoch += 1;
    };
  }

  refreshStatus = async (): Promise<void> => {
    const current = this.currentCheck();
    try {
      if (!(await isSyncConnected())) {
        if (current()) this.update({ connected: false, status: null });
        return;
      }
      const status = await readSyncStatus();
      if (current()) this.update({ connected: true, status });
    } catch (error) {
      if (!current()) return;
      if (isSignedOutText(error))
        this.update({ connected: false, status: null, lastReport: null, error: null });
      else this.update({ error: errorText(error) });
    }
  };

  runNow = async (): Promise<void> => {
    if (this.running) return;
    this.running = true;
    const current = this.currentCheck();
    this.update({ busy: true, error: null });
    try {
      const report = await runSyncNow();
      if (!current()) return;
      announceSyncReport(report);
      const status = await readSyncStatus();
      if (!current()) return;
      this.update({
        busy: false,
        lastReport: report,
        lastSyncAt: Date.now(),
        status,
        connected: status.connected,
      });
    } catch (error) {
      if (!current()) return;
      if (isSignedOutText(error)) this.replace(TRACKER_START);
      else this.update({ busy: false, error: errorText(error) });
    } finally {
      this.running = false;
      // A pass whose result was dropped has ended all the same.
      if (!current() && this.state.busy) this.update({ busy: false });
    }
  };

  /**
   * Signs out (revoking this device's token at the service when `revoke`) and returns to the start
   * state, also when `sync_disconnect` failed. A rich draft that could not be saved first stops the
   * sign-out: the account stays signed in, the state stays as it is, and the `DraftFlushError`
   * passes on.
   */
  disconnect = async (revoke = false): Promise<void> => {
    try {
      await disconnectAccount(revoke);
    } catch (error) {
      if (error instanceof DraftFlushError) throw error;
    }
    this.epoch += 1;
    this.replace(TRACKER_START);
  };

  /** True while no later vault, sign-out or stop has superseded the call that asks. */
  private currentCheck(): () => boolean {
    const epoch = this.epoch;
    return () => epoch === this.epoch;
  }

  private update(patch: Partial<SyncTrackerState>): void {
    this.replace({ ...this.state, ...patch });
  }

  private replace(next: SyncTrackerState): void {
    this.state = next;
    for (const listener of [...this.listeners]) listener();
  }
}
