/**
 * The requests of one opening of the photo editor. Disposing the scope (on close, or when the
 * account changes) raises its generation, so that replies still on their way are recognised as
 * stale and dropped; the calls themselves are never cancelled, but their abort signals fire.
 */
import { EDITOR_CHANGED } from './AccountPhotoStore';

export const REQUEST_TIME_LIMIT_MS = 60_000;
export const REQUEST_TIMED_OUT = 'The request timed out. Retry to check the same photo change.';

export class EditorRequestScope {
  private generation = 0;
  private active = false;
  private readonly controllers = new Set<AbortController>();

  /** `isAccountCurrent` says whether the store still considers the editor's account scope current. */
  constructor(private readonly isAccountCurrent: () => boolean) {}

  activate(): number {
    this.dispose();
    this.active = true;
    return this.generation;
  }

  dispose(): void {
    this.generation++;
    this.active = false;
    for (const controller of this.controllers) controller.abort();
    this.controllers.clear();
  }

  current(generation: number): boolean {
    return this.active && generation === this.generation && this.isAccountCurrent();
  }

  assert(generation: number): void {
    if (!this.current(generation)) throw new Error(EDITOR_CHANGED);
  }

  /**
   * Runs `action` with a signal that fires on dispose or after 60 s. An answer after the limit is
   * not trusted either way: the change may or may not have landed, so the caller retries it as is.
   */
  async run<T>(generation: number, action: (signal: AbortSignal) => Promise<T>): Promise<T> {
    this.assert(generation);
    const controller = new AbortController();
    this.controllers.add(controller);
    let timedOut = false;
    const timer = setTimeout(() => {
      timedOut = true;
      controller.abort();
    }, REQUEST_TIME_LIMIT_MS);
    const settle = () => {
      this.assert(generation);
      if (timedOut) throw new Error(REQUEST_TIMED_OUT);
    };
    try {
      const result = await action(controller.signal).catch((failure: unknown) => {
        settle();
        throw failure;
      });
      settle();
      return result;
    } finally {
      clearTimeout(timer);
      this.controllers.delete(controller);
    }
  }
}
