/**
 * The update controller: one small state machine for the whole web UI around the platform's
 * updater (check the release feed, download and verify the signed package, install, restart).
 * It never restarts while a page or a rich-document draft is unsaved, and it ignores a check or an
 * install while busy, so two checks never overlap and a check never interrupts an install.
 *
 * Threading: web view main thread only.
 */

export type UpdatePhase =
  | 'idle'
  | 'checking'
  | 'available'
  | 'current'
  | 'downloading'
  | 'installing'
  | 'restarting'
  | 'restart-required'
  | 'error';

export interface UpdateSnapshot {
  phase: UpdatePhase;
  version?: string;
  /** The time of the last successful check, ms since the epoch. */
  checkedAt?: number;
  /** Download progress in whole percent, absent while unknown. */
  progress?: number;
  error?: string;
}

/** An update offered by the feed, as the platform hands it out until it is closed. */
export interface UpdateHandle {
  version: string;
}

export type DownloadEvent = { kind: 'started'; total: number | null } | { kind: 'progress'; chunk: number };

/** The platform operations the controller uses. */
export interface UpdateAdapter<H extends UpdateHandle = UpdateHandle> {
  /** The offered update, or null when the application is current. */
  check(timeoutMs: number): Promise<H | null>;
  download(handle: H, onEvent: (event: DownloadEvent) => void, timeoutMs: number): Promise<void>;
  install(handle: H): Promise<void>;
  close(handle: H): Promise<void>;
  /** False while a rich-document draft save is pending or an open page is modified. */
  mayRestart(): boolean;
  /**
   * Flushes pending rich-document drafts, then restarts the process. Rejects with `RestartStopped`
   * when a draft could not be saved (the process keeps running).
   */
  restart(): Promise<void>;
}

export const CHECK_TIMEOUT_MS = 20000;
export const DOWNLOAD_TIMEOUT_MS = 120000;
export const FIRST_CHECK_DELAY_MS = 5000;
export const CHECK_INTERVAL_MS = 6 * 60 * 60 * 1000;

export const TEXT_CHECK_FAILED = 'Couldn’t check for updates. Check your connection and try again.';
export const TEXT_SAVE_BEFORE_UPDATE = 'Save your open pages before updating, then try again.';
export const TEXT_INSTALL_FAILED = 'The update couldn’t be installed. Check your connection and try again.';
export const TEXT_SAVE_BEFORE_RESTART = 'Save your open pages, then restart NoteLoom.';
export const TEXT_RESTART_FAILED = 'The update is installed. Restart NoteLoom to finish.';
export const TEXT_UP_TO_DATE = 'NoteLoom is up to date.';

const BUSY: ReadonlySet<UpdatePhase> = new Set([
  'checking',
  'downloading',
  'installing',
  'restarting',
  'restart-required',
]);

export function isBusy(phase: UpdatePhase): boolean {
  return BUSY.has(phase);
}

class UnsavedPages extends Error {}

/**
 * The adapter's restart stopped before the process ended because work could not be saved first;
 * its message is the sentence the user is shown.
 */
export class RestartStopped extends Error {
  constructor(message: string) {
    super(message);
    this.name = 'RestartStopped';
  }
}

export type Notify = (message: string, type: 'success' | 'warning' | 'error') => void;

export class UpdateController<H extends UpdateHandle = UpdateHandle> {
  private current: UpdateSnapshot = { phase: 'idle' };
  private handle: H | null = null;
  private readonly listeners = new Set<() => void>();

  constructor(
    private readonly adapter: UpdateAdapter<H>,
    private readonly now: () => number = Date.now,
  ) {}

  get snapshot(): UpdateSnapshot {
    return this.current;
  }

  subscribe(listener: () => void): () => void {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  }

  private set(next: UpdateSnapshot): void {
    this.current = next;
    for (const listener of [...this.listeners]) listener();
  }

  private release(handle: H | null): void {
    if (handle)
      this.adapter
        .close(handle)
        .catch((error: unknown) => console.error('Releasing the update failed:', error));
  }

  async check(): Promise<void> {
    if (isBusy(this.current.phase)) return;
    this.set(withoutError({ ...this.current, phase: 'checking' }));
    try {
      const found = await this.adapter.check(CHECK_TIMEOUT_MS);
      this.release(this.handle);
      this.handle = found;
      const next: UpdateSnapshot = {
        ...withoutError(this.current),
        phase: found ? 'available' : 'current',
        checkedAt: this.now(),
      };
      if (found) next.version = found.version;
      else delete next.version;
      this.set(next);
    } catch {
      this.set({ ...this.current, phase: this.handle ? 'available' : 'error', error: TEXT_CHECK_FAILED });
    }
  }

  async install(): Promise<void> {
    if (this.current.phase === 'restart-required') return this.restart();
    const handle = this.handle;
    if (!handle || isBusy(this.current.phase)) return;
    if (!this.adapter.mayRestart()) {
      this.set({ ...this.current, error: TEXT_SAVE_BEFORE_UPDATE });
      return;
    }
    this.set({ ...omit(withoutError(this.current), 'progress'), phase: 'downloading' });
    try {
      let total: number | null = null;
      let received = 0;
      await this.adapter.download(
        handle,
        (event) => {
          if (event.kind === 'started') total = event.total && event.total > 0 ? event.total : null;
          else received += event.chunk;
          if (total !== null) {
            const progress = Math.min(100, Math.round((received / total) * 100));
            if (progress !== this.current.progress) this.set({ ...this.current, progress });
          }
        },
        DOWNLOAD_TIMEOUT_MS,
      );
      if (!this.adapter.mayRestart()) throw new UnsavedPages();
      this.set({ ...this.current, phase: 'installing', progress: 100 });
      await this.adapter.install(handle);
    } catch (error) {
      this.handle = null;
      this.release(handle);
      this.set({
        ...omit(this.current, 'progress'),
        phase: 'error',
        error: error instanceof UnsavedPages ? TEXT_SAVE_BEFORE_UPDATE : TEXT_INSTALL_FAILED,
      });
      return;
    }
    this.handle = null;
    this.release(handle);
    await this.restart();
  }

  async restart(): Promise<void> {
    if (!this.adapter.mayRestart()) {
      this.set({ ...this.current, phase: 'restart-required', error: TEXT_SAVE_BEFORE_RESTART });
      return;
    }
    this.set(withoutError({ ...this.current, phase: 'restarting' }));
    try {
      await this.adapter.restart();
    } catch (error) {
      const text = error instanceof RestartStopped ? error.message : TEXT_RESTART_FAILED;
      this.set({ ...this.current, phase: 'restart-required', error: text });
    }
  }

  /** A check followed by one toast with its outcome. */
  async checkForUpdatesWithNotice(notify: Notify): Promise<void> {
    await this.check();
    const { phase, error, version } = this.current;
    if (error) notify(error, 'warning');
    else if (phase === 'current') notify(TEXT_UP_TO_DATE, 'success');
    else if (phase === 'available')
      notify(`NoteLoom ${version ?? ''} is ready. Use the update icon to download and restart.`, 'success');
  }

  /**
   * The automatic checks for the life of the page: one 5 s after start, one every 6 hours, and one
   * on window focus when 6 hours passed since the last successful check (or none succeeded yet);
   * each only while `enabled` says so.
   */
  startSchedule(
    target: Pick<Window, 'addEventListener' | 'removeEventListener'>,
    enabled: () => boolean = () => true,
  ): () => void {
    const run = () => {
      if (enabled()) void this.check();
    };
    const first = setTimeout(run, FIRST_CHECK_DELAY_MS);
    const every = setInterval(run, CHECK_INTERVAL_MS);
    const onFocus = () => {
      const last = this.current.checkedAt;
      if (last === undefined || this.now() - last > CHECK_INTERVAL_MS) run();
    };
    target.addEventListener('focus', onFocus);
    return () => {
      clearTimeout(first);
      clearInterval(every);
      target.removeEventListener('focus', onFocus);
    };
  }
}

function omit(snapshot: UpdateSnapshot, key: 'error' | 'progress'): UpdateSnapshot {
  const copy = { ...snapshot };
  delete copy[key];
  return copy;
}

function withoutError(snapshot: UpdateSnapshot): UpdateSnapshot {
  return omit(snapshot, 'error');
}
