import { act } from 'react';
import { afterEach, describe, expect, it, vi } from 'vitest';

import { toPagePath } from '../ipc/paths';
import { render } from '../test/render';
import {
  CHECK_TIMEOUT_MS,
  DOWNLOAD_TIMEOUT_MS,
  RestartStopped,
  TEXT_CHECK_FAILED,
  TEXT_INSTALL_FAILED,
  TEXT_RESTART_FAILED,
  TEXT_SAVE_BEFORE_RESTART,
  TEXT_SAVE_BEFORE_UPDATE,
  TEXT_UP_TO_DATE,
  UpdateController,
  type DownloadEvent,
  type UpdateAdapter,
  type UpdateHandle,
} from './controller';
import { UpdateOverlay } from './UpdateScreens';

interface Fake extends UpdateAdapter {
  unsaved: boolean;
  closed: string[];
  emit?: (event: DownloadEvent) => void;
  finishDownload?: () => void;
}

function fake(overrides: Partial<UpdateAdapter> = {}): Fake {
  const adapter: Fake = {
    unsaved: false,
    closed: [],
    check: vi.fn(() => Promise.resolve<UpdateHandle | null>({ version: '2.0.0' })),
    download: vi.fn(
      (_handle: UpdateHandle, onEvent: (event: DownloadEvent) => void) =>
        new Promise<void>((resolve) => {
          adapter.emit = onEvent;
          adapter.finishDownload = resolve;
        }),
    ),
    install: vi.fn(() => Promise.resolve()),
    close: vi.fn((handle: UpdateHandle) => {
      adapter.closed.push(handle.version);
      return Promise.resolve();
    }),
    mayRestart: () => !adapter.unsaved,
    restart: vi.fn(() => Promise.resolve()),
    ...overrides,
  };
  return adapter;
}

const tick = () => new Promise((r) => setTimeout(r, 0));

afterEach(() => vi.useRealTimers());

describe('check', () => {
  it('offers the version with a 20 s limit, or reports current', async () => {
    const adapter = fake();
    const controller = new UpdateController(adapter, () => 1000);
    await controller.check();
    expect(adapter.check).toHaveBeenCalledWith(CHECK_TIMEOUT_MS);
    expect(controller.snapshot).toEqual({ phase: 'available', version: '2.0.0', checkedAt: 1000 });
    (adapter.check as ReturnType<typeof vi.fn>).mockResolvedValueOnce(null);
    await controller.check();
    expect(controller.snapshot).toEqual({ phase: 'current', checkedAt: 1000 });
    expect(adapter.closed).toEqual(['2.0.0']);
  });

  it('a failed check is an error, but keeps "available" when an update is already known', async () => {
    const adapter = fake();
    const controller = new UpdateController(adapter, () => 5);
    (adapter.check as ReturnType<typeof vi.fn>).mockRejectedValueOnce('timed out');
    await controller.check();
    expect(controller.snapshot).toEqual({ phase: 'error', error: TEXT_CHECK_FAILED });
    await controller.check();
    (adapter.check as ReturnType<typeof vi.fn>).mockRejectedValueOnce('timed out');
    await controller.check();
    expect(controller.snapshot).toEqual({
      phase: 'available',
      version: '2.0.0',
      checkedAt: 5,
      error: TEXT_CHECK_FAILED,
    });
  });

  it('ignores a second check while one runs', async () => {
    let answer: (h: UpdateHandle | null) => void = () => {};
    const adapter = fake({ check: vi.fn(() => new Promise<UpdateHandle | null>((r) => (answer = r))) });
    const controller = new UpdateController(adapter);
    const first = controller.check();
    void controller.check();
    expect(adapter.check).toHaveBeenCalledTimes(1);
    answer(null);
    await first;
  });
});

describe('install', () => {
  it('downloads with progress, installs, releases the handle and restarts', async () => {
    const adapter = fake();
    const controller = new UpdateController(adapter);
    const phases: string[] = [];
    controller.subscribe(() =>
      phases.push(`${controller.snapshot.phase}:${controller.snapshot.progress ?? '-'}`),
    );
    await controller.check();
    const done = controller.install();
    await tick();
    expect(adapter.download).toHaveBeenCalledWith(
      { version: '2.0.0' },
      expect.any(Function),
      DOWNLOAD_TIMEOUT_MS,
    );
    adapter.emit!({ kind: 'started', total: 200 });
    adapter.emit!({ kind: 'progress', chunk: 50 });
    adapter.emit!({ kind: 'progress', chunk: 101 });
    adapter.emit!({ kind: 'progress', chunk: 100 });
    adapter.finishDownload!();
    await done;
    expect(phases).toEqual([
      'checking:-',
      'available:-',
      'downloading:-',
      'downloading:0',
      'downloading:25',
      'downloading:76',
      'downloading:100',
      'installing:100',
      'restarting:100',
    ]);
    expect(adapter.install).toHaveBeenCalled();
    expect(adapter.closed).toEqual(['2.0.0']);
    expect(adapter.restart).toHaveBeenCalled();
  });

  it('progress stays unknown while the total length is unknown', async () => {
    const adapter = fake();
    const controller = new UpdateController(adapter);
    await controller.check();
    void controller.install();
    await tick();
    adapter.emit!({ kind: 'started', total: null });
    adapter.emit!({ kind: 'progress', chunk: 10 });
    expect(controller.snapshot.phase).toBe('downloading');
    expect(controller.snapshot.progress).toBeUndefined();
  });

  it('with a modified page it only sets the error and downloads nothing', async () => {
    const adapter = fake();
    const controller = new UpdateController(adapter);
    await controller.check();
    adapter.unsaved = true;
    await controller.install();
    expect(controller.snapshot.phase).toBe('available');
    expect(controller.snapshot.error).toBe(TEXT_SAVE_BEFORE_UPDATE);
    expect(adapter.download).not.toHaveBeenCalled();
  });

  it('a page modified during the download ends in "error" with the save sentence', async () => {
    const adapter = fake();
    const controller = new UpdateController(adapter);
    await controller.check();
    const done = controller.install();
    await tick();
    adapter.unsaved = true;
    adapter.finishDownload!();
    await done;
    expect(controller.snapshot).toMatchObject({ phase: 'error', error: TEXT_SAVE_BEFORE_UPDATE });
    expect(adapter.install).not.toHaveBeenCalled();
    expect(adapter.closed).toEqual(['2.0.0']);
  });

  it('a failed download or install ends in "error" and drops the handle', async () => {
    const adapter = fake({ download: vi.fn(() => Promise.reject('signature mismatch')) });
    const controller = new UpdateController(adapter);
    await controller.check();
    await controller.install();
    expect(controller.snapshot).toMatchObject({ phase: 'error', error: TEXT_INSTALL_FAILED });
    await controller.install();
    expect(adapter.download).toHaveBeenCalledTimes(1);
  });

  it('nothing happens without an offered update', async () => {
    const adapter = fake();
    const controller = new UpdateController(adapter);
    await controller.install();
    expect(controller.snapshot).toEqual({ phase: 'idle' });
  });
});

describe('restart', () => {
  it('waits for unsaved work, then restarts through install', async () => {
    const adapter = fake();
    const controller = new UpdateController(adapter);
    adapter.unsaved = true;
    await controller.restart();
    expect(controller.snapshot).toMatchObject({ phase: 'restart-required', error: TEXT_SAVE_BEFORE_RESTART });
    adapter.unsaved = false;
    await controller.install();
    expect(controller.snapshot.phase).toBe('restarting');
    expect(controller.snapshot.error).toBeUndefined();
  });

  it.each([
    ['a failed restart asks the user to restart', 'no', TEXT_RESTART_FAILED],
    ['a restart stopped by unsaved work says why', new RestartStopped('Not saved.'), 'Not saved.'],
  ])('%s', async (_name, failure, text) => {
    const controller = new UpdateController(fake({ restart: () => Promise.reject(failure) }));
    await controller.restart();
    expect(controller.snapshot).toMatchObject({ phase: 'restart-required', error: text });
  });
});

describe('manual check and schedule', () => {
  it.each([
    [null, TEXT_UP_TO_DATE, 'success'],
    [
      { version: '3.1.0' },
      'NoteLoom 3.1.0 is ready. Use the update icon to download and restart.',
      'success',
    ],
    ['fail', TEXT_CHECK_FAILED, 'warning'],
  ] as const)('answer %j gives the toast %s', async (answer, text, type) => {
    const adapter = fake({
      check: () => (answer === 'fail' ? Promise.reject('x') : Promise.resolve(answer)),
    });
    const notify = vi.fn();
    await new UpdateController(adapter).checkForUpdatesWithNotice(notify);
    expect(notify.mock.calls).toEqual([[text, type]]);
  });

  it('checks 5 s after start, and on focus only when 6 hours passed since the last success', async () => {
    vi.useFakeTimers();
    let now = 0;
    const adapter = fake({ check: vi.fn(() => Promise.resolve(null)) });
    const controller = new UpdateController(adapter, () => now);
    const target = new EventTarget() as unknown as Window;
    const stop = controller.startSchedule(target);
    await vi.advanceTimersByTimeAsync(4999);
    expect(adapter.check).toHaveBeenCalledTimes(0);
    await vi.advanceTimersByTimeAsync(1);
    expect(adapter.check).toHaveBeenCalledTimes(1);
    now = 5 * 3600 * 1000;
    target.dispatchEvent(new Event('focus'));
    await vi.advanceTimersByTimeAsync(0);
    expect(adapter.check).toHaveBeenCalledTimes(1);
    now = 7 * 3600 * 1000;
    target.dispatchEvent(new Event('focus'));
    await vi.advanceTimersByTimeAsync(0);
    expect(adapter.check).toHaveBeenCalledTimes(2);
    stop();
  });

  it('the schedule checks nothing while automatic checks are off', async () => {
    vi.useFakeTimers();
    const adapter = fake();
    const stop = new UpdateController(adapter).startSchedule(
      new EventTarget() as unknown as Window,
      () => false,
    );
    await vi.advanceTimersByTimeAsync(7 * 3600 * 1000);
    expect(adapter.check).not.toHaveBeenCalled();
    stop();
  });
});

describe('overlay', () => {
  it('shows an indeterminate bar while the length is unknown and blocks every key', async () => {
    const adapter = fake();
    const controller = new UpdateController(adapter);
    await controller.check();
    const view = render(<UpdateOverlay controller={controller} />);
    expect(view.container.innerHTML).toBe('');
    await act(async () => {
      void controller.install();
      await tick();
    });
    const bar = view.container.querySelector('.nl-update-progress > span') as HTMLElement;
    expect(bar.className).toBe('indeterminate');
    expect(bar.style.width).toBe('16%');
    expect(view.container.textContent).toContain('Connecting securely…');
    const seen = vi.fn();
    window.addEventListener('keydown', seen);
    document.body.dispatchEvent(new KeyboardEvent('keydown', { key: 'k', ctrlKey: true, bubbles: true }));
    expect(seen).not.toHaveBeenCalled();
    act(() => {
      adapter.emit!({ kind: 'started', total: 10 });
      adapter.emit!({ kind: 'progress', chunk: 4 });
    });
    expect(view.container.textContent).toContain('40% downloaded');
    window.removeEventListener('keydown', seen);
    view.unmount();
  });
});

describe('the unsaved-work rule of the platform adapter', () => {
  it('counts words typed into the editor before the store was told', async () => {
    const { nothingUnsaved } = await import('./appUpdater');
    const { registerEditorPort, resetRegistryForTesting } = await import('../commands/registry');
    const { resetStoreForTesting, useStore } = await import('../state/store');
    const { savedBody } = await import('../state/openPage');
    resetStoreForTesting();
    useStore.getState().openFile(toPagePath('a.md'), '# A\n');
    const body = savedBody(useStore.getState().openFiles[0]!);
    const globals = window as Window & { __noteloomEditorView?: unknown };
    let text = body;
    globals.__noteloomEditorView = { state: { doc: { toString: () => text } } };
    const unregister = registerEditorPort({
      path: 'a.md',
      run: () => true,
      consumeSlash: () => null,
      focus: () => {},
    });
    expect(nothingUnsaved()).toBe(true);
    text = `${body}typed just now`;
    expect(nothingUnsaved()).toBe(false);
    unregister();
    resetRegistryForTesting();
    delete globals.__noteloomEditorView;
  });
});
