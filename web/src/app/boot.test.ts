import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { startBackgroundSync, REMOTE_SYNC_APPLIED_EVENT, SYNC_REPORT_EVENT } from './backgroundSync';
import { runBoot, type BootClient } from './boot';
import { cachedGraphData, invalidateGraphData, loadGraphData } from '../graph/graphData';
import { setTransportForTesting } from '../ipc/client';
import type { Transport } from '../ipc/transport';
import type { SyncReport } from '../state/types';
import { toVaultPath } from '../ipc/paths';

function client(overrides: Partial<BootClient> = {}): BootClient & { opened: string[] } {
  const opened: string[] = [];
  return {
    opened,
    readLastVaultPath: async () => toVaultPath('/vaults/notes'),
    isSyncConnected: async () => true,
    resumeSync: async () => true,
    openVault: async (path) => {
      opened.push(path);
    },
    ...overrides,
  };
}

const always = () => true;

describe('boot routine', () => {
  it('greets a new user even when this Mac is signed in', async () => {
    const c = client({ readLastVaultPath: async () => null });
    await expect(runBoot(c, always)).resolves.toEqual({
      kind: 'phase',
      phase: 'welcome',
      sessionRejected: false,
    });
    expect(c.opened).toEqual([]);
  });

  it('asks for sign-in without the revoked notice when not signed in', async () => {
    const resume = vi.fn(async () => true);
    const c = client({ isSyncConnected: async () => false, resumeSync: resume });
    await expect(runBoot(c, always)).resolves.toEqual({
      kind: 'phase',
      phase: 'signing-in',
      sessionRejected: false,
    });
    expect(resume).not.toHaveBeenCalled();
  });

  it('treats a false resume and a lost sign-in as a rejected session', async () => {
    await expect(runBoot(client({ resumeSync: async () => false }), always)).resolves.toEqual({
      kind: 'phase',
      phase: 'signing-in',
      sessionRejected: true,
    });
    const lost = client({
      resumeSync: async () => {
        throw 'api error: 401 SESSION_REVOKED: revoked';
      },
    });
    await expect(runBoot(lost, always)).resolves.toEqual({
      kind: 'phase',
      phase: 'signing-in',
      sessionRejected: true,
    });
    expect(lost.opened).toEqual([]);
  });

  it('ends with any other resume failure', async () => {
    const c = client({
      resumeSync: async () => {
        throw 'http error: error sending request';
      },
    });
    await expect(runBoot(c, always)).rejects.toBe('http error: error sending request');
  });

  it('opens the last vault and is ready', async () => {
    const c = client();
    await expect(runBoot(c, always)).resolves.toEqual({
      kind: 'phase',
      phase: 'ready',
      sessionRejected: false,
    });
    expect(c.opened).toEqual(['/vaults/notes']);
  });

  it('fails when the sign-in check fails, even without a last vault', async () => {
    const c = client({
      readLastVaultPath: async () => null,
      isSyncConnected: async () => {
        throw 'io error: Permission denied (os error 13)';
      },
    });
    await expect(runBoot(c, always)).rejects.toBe('io error: Permission denied (os error 13)');
  });

  it('is cancelled when superseded during a step', async () => {
    let current = true;
    const c = client({
      readLastVaultPath: async () => {
        current = false;
        return toVaultPath('/v');
      },
    });
    await expect(runBoot(c, () => current)).resolves.toEqual({ kind: 'cancelled' });
    expect(c.opened).toEqual([]);
  });

  describe('time limits', () => {
    beforeEach(() => vi.useFakeTimers());
    afterEach(() => vi.useRealTimers());

    it('fails a hanging last-vault read after 10 s with its label', async () => {
      const c = client({ readLastVaultPath: () => new Promise(() => {}) });
      const outcome = runBoot(c, always);
      const settled = vi.fn();
      outcome.catch(settled);
      await vi.advanceTimersByTimeAsync(9_999);
      expect(settled).not.toHaveBeenCalled();
      await vi.advanceTimersByTimeAsync(1);
      await expect(outcome).rejects.toThrow(
        'Opening your vault location is taking longer than expected. Please retry.',
      );
    });

    it('gives the resume 30 s', async () => {
      const c = client({ resumeSync: () => new Promise(() => {}) });
      const outcome = runBoot(c, always);
      outcome.catch(() => {});
      await vi.advanceTimersByTimeAsync(30_000);
      await expect(outcome).rejects.toThrow(
        'Restoring this computer’s sync session is taking longer than expected. Please retry.',
      );
    });
  });
});

function report(changes: Partial<SyncReport> = {}): SyncReport {
  return {
    pulled: 0,
    pushed: 0,
    deleted_remote: 0,
    applied_remote: 0,
    conflicts: [],
    cursor: null,
    head: null,
    errors: [],
    ...changes,
  };
}

describe('background sync', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  function setup(
    overrides: {
      runSyncNow?: () => Promise<SyncReport>;
      connected?: boolean;
      prewarmGraph?: () => Promise<unknown>;
    } = {},
  ) {
    const target = new EventTarget() as unknown as Window;
    const backend = new EventTarget();
    const refresh = vi.fn(async () => {});
    const onSignInLost = vi.fn();
    const runSyncNow = vi.fn(overrides.runSyncNow ?? (async () => report()));
    const prewarmGraph = vi.fn(overrides.prewarmGraph ?? (async () => null));
    const stop = startBackgroundSync({
      isSyncConnected: async () => overrides.connected ?? true,
      runSyncNow,
      refresh,
      prewarmGraph,
      onSignInLost,
      target,
      listenBackend: (event, handler) => {
        backend.addEventListener(event, handler);
        return () => backend.removeEventListener(event, handler);
      },
    });
    const emit = () => backend.dispatchEvent(new Event(REMOTE_SYNC_APPLIED_EVENT));
    return { target, refresh, onSignInLost, runSyncNow, prewarmGraph, stop, emit };
  }

  it('refreshes once, 250 ms after the last of five remote-sync events', async () => {
    const s = setup({ connected: false });
    for (let i = 0; i < 5; i++) {
      s.emit();
      await vi.advanceTimersByTimeAsync(100);
    }
    expect(s.refresh).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(149);
    expect(s.refresh).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(1);
    expect(s.refresh).toHaveBeenCalledTimes(1);
    await vi.advanceTimersByTimeAsync(1000);
    expect(s.refresh).toHaveBeenCalledTimes(1);
    s.stop();
  });

  it('refreshes once more after a refresh during which another remote-sync event came', async () => {
    const s = setup({ connected: false });
    const pending: Array<() => void> = [];
    s.refresh.mockImplementation(() => new Promise<void>((resolve) => pending.push(resolve)));
    const finishRefresh = () => pending.shift()?.();
    s.emit();
    await vi.advanceTimersByTimeAsync(250);
    expect(s.refresh).toHaveBeenCalledTimes(1);
    // The second pass's event: its refresh falls due while the first one still reads the vault.
    s.emit();
    await vi.advanceTimersByTimeAsync(1000);
    expect(s.refresh).toHaveBeenCalledTimes(1);
    finishRefresh();
    await vi.advanceTimersByTimeAsync(249);
    expect(s.refresh).toHaveBeenCalledTimes(1);
    await vi.advanceTimersByTimeAsync(1);
    expect(s.refresh).toHaveBeenCalledTimes(2);
    finishRefresh();
    await vi.advanceTimersByTimeAsync(1000);
    expect(s.refresh).toHaveBeenCalledTimes(2);
    s.stop();
  });

  it('runs the first round after 2.5 s and refreshes only when files changed', async () => {
    const s = setup({ runSyncNow: async () => report({ pushed: 3 }) });
    await vi.advanceTimersByTimeAsync(2499);
    expect(s.runSyncNow).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(1);
    expect(s.runSyncNow).toHaveBeenCalledTimes(1);
    expect(s.refresh).not.toHaveBeenCalled();
    s.runSyncNow.mockImplementation(async () => report({ pulled: 1 }));
    await vi.advanceTimersByTimeAsync(15_000 - 2500);
    expect(s.runSyncNow).toHaveBeenCalledTimes(2);
    expect(s.refresh).toHaveBeenCalledTimes(1);
    s.stop();
  });

  it('refreshes after a sync report that only pushed', async () => {
    const s = setup({ connected: false });
    s.target.dispatchEvent(new CustomEvent(SYNC_REPORT_EVENT, { detail: report({ pushed: 1 }) }));
    s.target.dispatchEvent(new CustomEvent(SYNC_REPORT_EVENT, { detail: report() }));
    await vi.advanceTimersByTimeAsync(0);
    expect(s.refresh).toHaveBeenCalledTimes(1);
    s.stop();
  });

  it('refreshes once more after a refresh during which further changing reports came', async () => {
    const s = setup({ connected: false });
    const pending: Array<() => void> = [];
    s.refresh.mockImplementation(() => new Promise<void>((resolve) => pending.push(resolve)));
    const send = () =>
      s.target.dispatchEvent(new CustomEvent(SYNC_REPORT_EVENT, { detail: report({ pulled: 1 }) }));
    send();
    expect(s.refresh).toHaveBeenCalledTimes(1);
    send();
    send();
    await vi.advanceTimersByTimeAsync(0);
    expect(s.refresh).toHaveBeenCalledTimes(1);
    pending.shift()?.();
    await vi.advanceTimersByTimeAsync(0);
    expect(s.refresh).toHaveBeenCalledTimes(2);
    pending.shift()?.();
    await vi.advanceTimersByTimeAsync(1000);
    expect(s.refresh).toHaveBeenCalledTimes(2);
    s.stop();
  });

  it('signs out locally when the round finds the sign-in lost', async () => {
    const s = setup({
      runSyncNow: async () => {
        throw 'api error: 401 TOKEN_EXPIRED: expired';
      },
    });
    await vi.advanceTimersByTimeAsync(2500);
    expect(s.onSignInLost).toHaveBeenCalledTimes(1);
    s.stop();
  });

  it('skips rounds while not signed in and after stop', async () => {
    const s = setup({ connected: false });
    await vi.advanceTimersByTimeAsync(20_000);
    expect(s.runSyncNow).not.toHaveBeenCalled();
    s.stop();
    s.emit();
    s.target.dispatchEvent(new Event('focus'));
    await vi.advanceTimersByTimeAsync(20_000);
    expect(s.refresh).not.toHaveBeenCalled();
  });

  describe('graph cache warm-up', () => {
    const VAULT = '/vaults/notes';
    const GRAPH = { cloud_only_pages: 0, nodes: [{ id: 'a.md' }], edges: [] };

    /** A back end that answers `get_graph_data` with `GRAPH` (or fails) and counts the builds. */
    function graphBackend(fail = false): { builds: () => number } {
      let builds = 0;
      const transport: Transport = {
        kind: 'http',
        async invoke<T>(command: string) {
          if (command !== 'get_graph_data') throw new Error(`unexpected command ${command}`);
          builds += 1;
          if (fail) throw new Error('The graph could not be built.');
          return structuredClone(GRAPH) as T;
        },
        listen: () => () => {},
      };
      setTransportForTesting(transport);
      return { builds: () => builds };
    }

    beforeEach(() => invalidateGraphData());
    afterEach(() => {
      invalidateGraphData();
      setTransportForTesting(null);
      vi.restoreAllMocks();
    });

    it('loads the graph into the shared cache 3 s after start', async () => {
      const backend = graphBackend();
      const s = setup({ connected: false, prewarmGraph: () => loadGraphData(toVaultPath(VAULT)) });
      await vi.advanceTimersByTimeAsync(2999);
      expect(backend.builds()).toBe(0);
      expect(cachedGraphData(toVaultPath(VAULT))).toBeNull();
      await vi.advanceTimersByTimeAsync(1);
      expect(backend.builds()).toBe(1);
      expect(cachedGraphData(toVaultPath(VAULT))).toEqual(GRAPH);
      // The graph pane opened later is served from the cache.
      await expect(loadGraphData(toVaultPath(VAULT))).resolves.toEqual(GRAPH);
      await vi.advanceTimersByTimeAsync(60_000);
      expect(backend.builds()).toBe(1);
      s.stop();
    });

    it.each([
      ['an earlier load that is still under way', false],
      ['an earlier load that has finished', true],
    ])('joins %s, so the back end builds the graph once', async (_, settleFirst) => {
      const backend = graphBackend();
      const s = setup({ connected: false, prewarmGraph: () => loadGraphData(toVaultPath(VAULT)) });
      // The health strip loads as soon as the workspace shows.
      const strip = loadGraphData(toVaultPath(VAULT));
      if (settleFirst) await strip;
      await vi.advanceTimersByTimeAsync(3000);
      await strip;
      expect(s.prewarmGraph).toHaveBeenCalledTimes(1);
      expect(backend.builds()).toBe(1);
      expect(cachedGraphData(toVaultPath(VAULT))).toEqual(GRAPH);
      s.stop();
    });

    it('logs a failed warm-up and keeps the cache empty', async () => {
      graphBackend(true);
      const logged = vi.spyOn(console, 'error').mockImplementation(() => {});
      const s = setup({ connected: false, prewarmGraph: () => loadGraphData(toVaultPath(VAULT)) });
      await vi.advanceTimersByTimeAsync(3000);
      expect(logged).toHaveBeenCalledWith('graph cache prewarm failed:', expect.any(Error));
      expect(cachedGraphData(toVaultPath(VAULT))).toBeNull();
      s.stop();
    });

    it('does not warm up after stop', async () => {
      const s = setup({ connected: false });
      await vi.advanceTimersByTimeAsync(2000);
      s.stop();
      await vi.advanceTimersByTimeAsync(10_000);
      expect(s.prewarmGraph).not.toHaveBeenCalled();
    });
  });
});
