import { act } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { flushPendingNativeDrafts } from '../../documents/richDrafts';
import { setTransportForTesting } from '../../ipc/client';
import { toPagePath, toVaultPath } from '../../ipc/paths';
import { resetStoreForTesting, useStore } from '../../state/store';
import { commandBackend as backend } from '../../test/fakeBackend';
import { click, flush, render } from '../../test/render';
import { RESULT_EXIT_MS, RESULT_SHOWN_MS, SyncResultToast } from './SyncResultToast';
import { SyncTitleBar } from './SyncTitleBar';

vi.mock('../../documents/richDrafts', () => ({ flushPendingNativeDrafts: vi.fn(() => Promise.resolve()) }));

const REPORT = {
  pulled: 0,
  pushed: 3,
  deleted_remote: 0,
  applied_remote: 0,
  conflicts: [],
  cursor: 9,
  head: 9,
  errors: [],
};

const status = (connected: boolean) => ({
  connected,
  email: connected ? 'ada@example.test' : null,
  device_id: null,
  device_name: null,
  cursor: 0,
  last_report: null,
});

let view: ReturnType<typeof render> | null = null;
beforeEach(() => resetStoreForTesting());
afterEach(() => {
  view?.unmount();
  view = null;
  setTransportForTesting(null);
  vi.useRealTimers();
});

const indicator = () => view!.container.querySelector<HTMLButtonElement>('.nl-tl-sync')!;

function sendDocumentStatus(detail: { vaultPath: string; path: string; status: string; busy: boolean }) {
  act(() => {
    window.dispatchEvent(new CustomEvent('noteloom:document-status', { detail }));
  });
}

describe('SyncTitleBar', () => {
  it('without a vault shows "~/vault" and, signed out, "Local vault"', async () => {
    backend({ sync_status: () => status(false) });
    view = render(<SyncTitleBar />);
    await flush();
    expect(view.container.querySelector('.nl-tl-center')?.textContent).toBe('~/vault');
    expect(view.container.querySelector('.nl-tl-center')?.getAttribute('title')).toBe('vault');
    expect(indicator().textContent).toBe('Local vault');
  });

  it('follows the document status of the active page only, and forgets it when the page changes', async () => {
    backend({ sync_status: () => status(true) });
    const store = useStore.getState();
    store.setVaultPath(toVaultPath('/home/ada/Notes'));
    useStore.setState({ activeFilePath: toPagePath('projects/plan.md') });
    view = render(<SyncTitleBar />);
    await flush();
    expect(view.container.querySelector('.nl-tl-center')?.textContent).toBe('~/Notes/projects/plan');
    expect(view.container.querySelector('.nl-tl-center')?.getAttribute('title')).toBe('projects/plan.md');
    expect(indicator().textContent).toBe('Synced');
    expect(indicator().classList.contains('is-synced')).toBe(true);

    sendDocumentStatus({ vaultPath: '/home/ada/Notes', path: 'other.md', status: 'conflict', busy: false });
    expect(indicator().textContent).toBe('Synced');
    sendDocumentStatus({
      vaultPath: '/home/ada/Notes',
      path: 'projects/plan.md',
      status: 'pending',
      busy: false,
    });
    expect(indicator().textContent).toBe('Changes pending');
    expect(indicator().classList.contains('is-synced')).toBe(false);

    act(() => useStore.setState({ activeFilePath: toPagePath('other.md') }));
    expect(indicator().textContent).toBe('Synced');
  });

  it('Sync now saves the rich drafts, runs a pass, announces it and shows its summary; a failure shows its text', async () => {
    let failing = false;
    const { commands } = backend({
      sync_status: () => status(true),
      sync_now: () => {
        if (failing) throw 'sync error: the run lock is held';
        return REPORT;
      },
    });
    const reports: unknown[] = [];
    const onReport = (event: Event) => reports.push((event as CustomEvent).detail);
    window.addEventListener('noteloom:sync-report', onReport);
    view = render(<SyncTitleBar />);
    await flush();
    click(indicator());
    const action = view.container.querySelector<HTMLButtonElement>('[role="menuitem"]')!;
    expect(action.textContent).toBe('Sync now');
    click(action);
    expect(indicator().textContent).toBe('Syncing...');
    expect(action.disabled).toBe(true);
    await flush();
    expect(flushPendingNativeDrafts).toHaveBeenCalled();
    expect(commands()).toEqual(['sync_status', 'sync_now', 'sync_status']);
    expect(reports).toEqual([REPORT]);
    expect(view.container.querySelector('.nl-sync-menu-message')?.textContent).toBe('3 pushed · 0 pulled');

    failing = true;
    click(action);
    await flush();
    expect(view.container.querySelector('.nl-sync-menu-message')?.textContent).toBe(
      'sync error: the run lock is held',
    );
    expect(indicator().textContent).toBe('Synced');
    window.removeEventListener('noteloom:sync-report', onReport);

    click(indicator());
    expect(view.container.querySelector('[role="menu"]')).toBeNull();
  });

  it('Sync now runs no pass when a rich draft cannot be saved, and says so', async () => {
    const { commands } = backend({ sync_status: () => status(true), sync_now: () => REPORT });
    vi.mocked(flushPendingNativeDrafts).mockRejectedValueOnce(new Error('disk full'));
    view = render(<SyncTitleBar />);
    await flush();
    click(indicator());
    click(view.container.querySelector<HTMLButtonElement>('[role="menuitem"]')!);
    await flush();
    expect(commands()).toEqual(['sync_status']);
    expect(view.container.querySelector('.nl-sync-menu-message')?.textContent).toBe(
      'The rich document is not saved yet: disk full',
    );
  });
});

describe('SyncResultToast', () => {
  it('slides out after 6 s and is removed 250 ms later; its close button starts that at once', () => {
    vi.useFakeTimers();
    const onDone = vi.fn();
    view = render(
      <SyncResultToast result={{ mode: 'downloaded', pages: 1, conflicts: 0 }} onDone={onDone} />,
    );
    const notice = () => view!.container.querySelector('[data-testid="sync-result"]')!;
    expect(notice().textContent).toContain('Downloaded 1 page');
    expect(notice().textContent).toContain('Your vault is now syncing with NoteLoom Cloud.');
    act(() => vi.advanceTimersByTime(RESULT_SHOWN_MS - 1));
    expect(notice().classList.contains('is-leaving')).toBe(false);
    act(() => vi.advanceTimersByTime(1));
    expect(notice().classList.contains('is-leaving')).toBe(true);
    act(() => vi.advanceTimersByTime(RESULT_EXIT_MS));
    expect(onDone).toHaveBeenCalledTimes(1);

    view.unmount();
    const closed = vi.fn();
    view = render(<SyncResultToast result={{ mode: 'linked', pages: 2, conflicts: 1 }} onDone={closed} />);
    click(view.container.querySelector('button[aria-label="Close"]'));
    act(() => vi.advanceTimersByTime(RESULT_EXIT_MS));
    expect(closed).toHaveBeenCalledTimes(1);
  });
});
