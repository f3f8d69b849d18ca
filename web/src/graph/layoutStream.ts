/**
 * The page's side of the layout worker: starts one layout at a time and hands its positions to
 * the scene at most once per animation frame. Steps that arrive faster than the page draws are
 * skipped; only the newest is drawn, and the last step is never skipped.
 *
 * Ownership: the scene owns one stream for as long as it is mounted; `start` ends the layout
 * before it and `stop` ends the current one.
 * Threading: web view main thread; the layout itself runs in the worker.
 */
import type { LayoutFrame, LayoutInput } from './forceLayout';

export class LayoutStream {
  private worker: Worker | null = null;
  private latest: LayoutFrame | null = null;
  private frame = 0;

  constructor(private readonly onFrame: (frame: LayoutFrame) => void) {}

  /** Lays out `input` from its positions on; its buffers move to the worker. */
  start(input: LayoutInput): void {
    this.stop();
    let worker: Worker;
    try {
      worker = new Worker(new URL('./layout.worker.ts', import.meta.url), { type: 'module' });
    } catch (error) {
      console.error('The graph layout could not start; the nodes keep their first places:', error);
      return;
    }
    worker.onmessage = (event: MessageEvent<LayoutFrame>) => {
      if (this.worker !== worker) return;
      this.latest = event.data;
      if (this.frame === 0) this.frame = requestAnimationFrame(this.flush);
    };
    worker.onerror = (event) => {
      console.error('The graph layout stopped; the nodes keep their last places:', event.message);
      if (this.worker === worker) this.stop();
    };
    worker.postMessage(input, [
      input.positions.buffer,
      input.sources.buffer,
      input.targets.buffer,
      input.wikilinks.buffer,
    ]);
    this.worker = worker;
  }

  stop(): void {
    this.worker?.terminate();
    this.worker = null;
    this.latest = null;
    cancelAnimationFrame(this.frame);
    this.frame = 0;
  }

  private readonly flush = () => {
    this.frame = 0;
    const frame = this.latest;
    this.latest = null;
    if (frame) this.onFrame(frame);
  };
}
