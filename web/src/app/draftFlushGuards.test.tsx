/**
 * Everything that ends or replaces the running session waits for the rich drafts to be saved, and
 * stays where it is, saying why, when they cannot be.
 */
import { act } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

const sent: string[] = [];
const listeners = new Map<string, () => void>();
const toasts: string[] = [];
let releaseFlush: (failure?: unknown) => void = () => undefined;

vi.mock('../documents/richDrafts', () => ({
  flushPendingNativeDrafts: vi.fn(
    () =>
      new Promise<void>((resolve, reject) => {
        releaseFlush = (failure) => (failure === undefined ? resolve() : reject(failure));
      }),
  ),
  hasPendingNativeDrafts: () => false,
  probeNativeBundle: () => Promise.resolve(false),
}));

vi.mock('../ipc/client', () => ({
  invoke: vi.fn((command: string) => {
    sent.push(command);
    if (command === 'open_vault') return Promise.resolve({ name: 'v', path: '', is_dir: true, children: [] });
    if (command === 'get_all_pages') return Promise.resolve([]);
    return Promise.resolve(null);
  }),
  listen: vi.fn((event: string, handler: () => void) => {
    listeners.set(event, handler);
    return () => listeners.delete(event);
  }),
}));

vi.mock('../ui/toast', () => ({ showToast: (message: string) => toasts.push(message) }));

import { disconnectAccount } from '../ipc/account';
import { toVaultPath } from '../ipc/paths';
import { CLOSE_REQUESTED_EVENT } from '../ipc/shell';
import { quitSafely } from '../ipc/vault';
import { createMenuDispatcher, type MenuActionDeps } from '../menus/menuActions';
import { signOutFromSettings } from '../settings/signOut';
import { resetStoreForTesting, useStore } from '../state/store';
import { render, type Rendered } from '../test/render';
import { platformAdapter } from '../updater/appUpdater';
import { RestartStopped } from '../updater/controller';
import type { UpdaterClient } from '../updater/shellClient';
import { useCloseGuard } from './useCloseGuard';
import { openVaultInShell } from './vaultSession';

function CloseGuard() {
  useCloseGuard();
  return null;
}

let mounted: Rendered | null = null;

/** How each guarded action is started, and what it shows when it stops. */
interface Guarded {
  start(): Promise<unknown>;
  /** The command that ends or replaces the session. */
  effect: string;
  /** The sentence the user is shown after a failed flush. */
  shown(outcome: unknown): string | undefined;
}

const shownToast = () => toasts[0];

const guarded: Record<string, Guarded> = {
  quitting: {
    start: () => {
      const dispatch = createMenuDispatcher({
        quitSafely,
        showToast: (message: string) => toasts.push(message),
      } as unknown as MenuActionDeps);
      dispatch('quit_safely');
      return Promise.resolve();
    },
    effect: 'quit_after_drafts',
    shown: shownToast,
  },
  'closing the window': {
    start: () => {
      mounted = render(<CloseGuard />);
      act(() => listeners.get(CLOSE_REQUESTED_EVENT)?.());
      return Promise.resolve();
    },
    effect: 'shell:window|destroy',
    shown: shownToast,
  },
  'opening another vault': {
    start: () => openVaultInShell(toVaultPath('/other')),
    effect: 'open_vault',
    shown: (outcome) => (outcome instanceof Error ? outcome.message : undefined),
  },
  'signing out': {
    start: () =>
      signOutFromSettings(
        { disconnect: async (revoke) => void (await disconnectAccount(revoke)) },
        false,
        () => {},
      ),
    effect: 'sync_disconnect',
    shown: shownToast,
  },
  'restarting after an update': {
    start: () => platformAdapter({} as UpdaterClient).restart(),
    effect: 'shell:process|restart',
    shown: (outcome) => (outcome instanceof RestartStopped ? outcome.message : undefined),
  },
};

/** Runs the action up to its flush, then lets the flush end as `failure` says. */
async function runWith(action: Guarded, failure?: unknown): Promise<unknown> {
  let outcome: unknown;
  const running = action.start().catch((error: unknown) => (outcome = error));
  await act(async () => {
    await Promise.resolve();
  });
  // Nothing ends before the drafts are saved.
  expect(sent).not.toContain(action.effect);
  releaseFlush(failure);
  await act(async () => {
    await running;
    await new Promise((resolve) => setTimeout(resolve, 0));
  });
  return outcome;
}

beforeEach(() => {
  sent.length = 0;
  toasts.length = 0;
  listeners.clear();
  resetStoreForTesting();
  useStore.getState().setVaultPath(toVaultPath('/v'));
});

afterEach(() => {
  mounted?.unmount();
  mounted = null;
});

describe('actions guarded by the rich-draft flush', () => {
  it.each(Object.keys(guarded))('%s goes on once the drafts are saved', async (name) => {
    const action = guarded[name]!;
    await runWith(action);
    expect(sent).toContain(action.effect);
    expect(toasts.filter((text) => text.startsWith('The rich document'))).toEqual([]);
  });

  it.each(Object.keys(guarded))('%s stops and says why when a draft cannot be saved', async (name) => {
    const action = guarded[name]!;
    const outcome = await runWith(action, new Error('disk full'));
    expect(sent).not.toContain(action.effect);
    expect(action.shown(outcome)).toBe('The rich document is not saved yet: disk full');
    expect(useStore.getState().vaultPath).toBe('/v');
  });
});
