import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { flushPendingNativeDrafts } from '../../documents/richDrafts';
import { DraftFlushError } from '../../ipc/account';
import { setTransportForTesting } from '../../ipc/client';
import { toVaultPath } from '../../ipc/paths';
import type { SyncReport } from '../../state/types';
import { commandBackend, held, type CommandAnswer } from '../../test/fakeBackend';
import { signedInSyncCommands, syncReport, syncStatus } from '../../test/syncBackend';
import { PASS_INTERVAL_MS, STATUS_POLL_MS, SyncTracker, TRACKER_START } from './syncTracker';

vi.mock('../../documents/richDrafts', () => ({ flushPendingNativeDrafts: vi.fn(() => Promise.resolve()) }));

const STATUS = syncStatus();
const REPORT = syncReport();

/** A signed-in back end; `answers` replace single commands (a thrown text is a failed command). */
function backend(answers: Record<string, CommandAnswer> = {}) {
  return commandBackend({ ...signedInSyncCommands(STATUS, REPORT), ...answers });
}

/** Lets every promise chain under way run to its next timer or held reply. */
async function settle() {
  for (let i = 0; i < 50; i++) await Promise.resolve();
}

const reports: unknown[] = [];
const onReport = (event: Event) => reports.push((event as CustomEvent).detail);

beforeEach(() => {
  vi.useFakeTimers();
  reports.length = 0;
  window.addEventListener('noteloom:sync-report', onReport);
});

afterEach(() => {
  window.removeEventListener('noteloom:sync-report', onReport);
  vi.useRealTimers();
  setTransportForTesting(null);
});

/** A tracker following `/v` until its first pass ended. */
async function followed() {
  const tracker = new SyncTracker();
  const stop = tracker.start();
  const unfollow = tracker.follow(toVaultPath('/v'));
  await settle();
  return { tracker, stop, unfollow };
}

describe('the sync tracker', () => {
  it('resumes the vault, reads the status and runs one pass, then polls every 3 s and passes every 45 s', async () => {
    const { calls, commands } = backend();
    const { tracker, stop } = await followed();
    expect(calls.slice(0, 2)).toEqual([
      { command: 'sync_is_connected', args: {} },
      { command: 'sync_resume', args: { vaultPath: '/v' } },
    ]);
    expect(commands().slice(2)).toEqual(['sync_is_connected', 'sync_status', 'sync_now', 'sync_status']);
    expect(tracker.getState()).toEqual({
      connected: true,
      status: STATUS,
      lastReport: REPORT,
      lastSyncAt: Date.now(),
      busy: false,
      error: null,
    });
    expect(reports).toEqual([REPORT]);

    calls.length = 0;
    await vi.advanceTimersByTimeAsync(STATUS_POLL_MS);
    expect(commands()).toEqual(['sync_is_connected', 'sync_status']);
    await vi.advanceTimersByTimeAsync(PASS_INTERVAL_MS - STATUS_POLL_MS);
    expect(commands().filter((c) => c === 'sync_now')).toEqual(['sync_now']);
    stop();
  });

  it('runs one pass at a time: a tick and a click during a pass do nothing', async () => {
    const pass = held<SyncReport>();
    const { commands } = backend({ sync_now: () => pass.promise });
    const { tracker, stop } = await followed();
    expect(tracker.getState().busy).toBe(true);
    void tracker.runNow();
    await vi.advanceTimersByTimeAsync(PASS_INTERVAL_MS);
    expect(commands().filter((c) => c === 'sync_now')).toHaveLength(1);
    pass.release(REPORT);
    await settle();
    expect(tracker.getState()).toMatchObject({ busy: false, lastReport: REPORT });
    stop();
  });

  it('takes a lost sign-in during a pass as signed out: back to the start, no error shown', async () => {
    let lost = false;
    backend({
      sync_now: () => {
        if (lost) throw 'sync error: not connected to NoteLoom';
        return REPORT;
      },
    });
    const { tracker, stop } = await followed();
    lost = true;
    await tracker.runNow();
    expect(tracker.getState()).toEqual(TRACKER_START);
    stop();
  });

  it('shows a lost sign-in in a status read as signed out and any other failure as its text', async () => {
    let failure = 'api error: 401 SESSION_REVOKED: The session was revoked.';
    backend({
      sync_status: () => {
        throw failure;
      },
      sync_now: () => REPORT,
    });
    const tracker = new SyncTracker();
    await tracker.runNow();
    expect(tracker.getState()).toEqual(TRACKER_START);
    failure = 'http error: error sending request';
    await tracker.refreshStatus();
    expect(tracker.getState().error).toBe('http error: error sending request');
  });

  it('drops what was started for an earlier vault', async () => {
    const resume = held<boolean>();
    const pass = held<SyncReport>();
    const { commands } = backend({
      sync_resume: ({ vaultPath }) => (vaultPath === '/a' ? resume.promise : false),
      sync_now: () => pass.promise,
    });
    const tracker = new SyncTracker();
    const stop = tracker.start();
    const unfollowA = tracker.follow(toVaultPath('/a'));
    await settle();
    const passForA = tracker.runNow();
    await settle();
    unfollowA();
    tracker.follow(toVaultPath('/b'));
    await settle();
    resume.release(true);
    pass.release(REPORT);
    await passForA;
    await settle();
    // /a's resume led to no status read and no pass; its pass's report went nowhere.
    expect(commands()).toEqual([
      'sync_is_connected',
      'sync_resume',
      'sync_now',
      'sync_is_connected',
      'sync_resume',
    ]);
    expect(reports).toEqual([]);
    expect(tracker.getState()).toEqual(TRACKER_START);
    stop();
  });

  it('signs out and resets even when sync_disconnect fails', async () => {
    const { calls } = backend({
      sync_disconnect: () => {
        throw 'io error: Permission denied (os error 13)';
      },
    });
    const { tracker, stop } = await followed();
    await expect(tracker.disconnect(true)).resolves.toBeUndefined();
    expect(calls.at(-1)).toEqual({ command: 'sync_disconnect', args: { revokeRemote: true } });
    expect(tracker.getState()).toEqual(TRACKER_START);
    stop();
  });

  it('stays signed in, as it was, when a pending rich draft cannot be saved first', async () => {
    const { commands } = backend();
    const { tracker, stop } = await followed();
    const before = tracker.getState();
    vi.mocked(flushPendingNativeDrafts).mockRejectedValueOnce('disk full');
    const failure = tracker.disconnect(false);
    await expect(failure).rejects.toBeInstanceOf(DraftFlushError);
    await expect(failure).rejects.toThrow('disk full');
    expect(commands()).not.toContain('sync_disconnect');
    expect(tracker.getState()).toBe(before);
    stop();
  });

  it('resets when the vault has no session to resume, and only reads the status when signed out', async () => {
    let signedIn = true;
    const { commands } = backend({ sync_is_connected: () => signedIn, sync_resume: () => false });
    const { tracker, stop, unfollow } = await followed();
    expect(tracker.getState()).toEqual(TRACKER_START);
    unfollow();
    signedIn = false;
    const before = commands().length;
    tracker.follow(toVaultPath('/w'));
    await settle();
    expect(commands().slice(before)).toEqual(['sync_is_connected', 'sync_is_connected']);
    expect(tracker.getState().connected).toBe(false);
    stop();
  });
});
