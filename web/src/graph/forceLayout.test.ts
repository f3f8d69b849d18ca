import { afterEach, describe, expect, it, vi } from 'vitest';

import {
  createForceLayout,
  LAYOUT_TICKS,
  layoutInput,
  type LayoutFrame,
  type LayoutInput,
} from './forceLayout';
import { toSceneNode, type SceneLink, type SceneNode } from './graphModel';
import { LayoutStream } from './layoutStream';

const node = (id: string, x: number, y: number, z: number): SceneNode => ({
  ...toSceneNode({ id }),
  x,
  y,
  z,
});
const link = (source: string, target: string, relationType: string): SceneLink => ({
  source,
  target,
  weight: 1,
  relationType,
});

describe('layout input', () => {
  it('packs the positions and gives link ends as node indices, whichever form the ends take', () => {
    const nodes = [node('a.md', 1, 2, 3), node('b.md', 4, 5, 6), node('c.md', 7, 8, 9)];
    const input = layoutInput(nodes, [
      link('c.md', 'a.md', 'wikilink'),
      { ...link('b.md', 'c.md', 'tag'), source: { id: 'b.md' } },
    ]);
    expect([...input.positions]).toEqual([1, 2, 3, 4, 5, 6, 7, 8, 9]);
    expect([...input.sources]).toEqual([2, 1]);
    expect([...input.targets]).toEqual([0, 2]);
    expect([...input.wikilinks]).toEqual([1, 0]);
  });
});

function distance(p: Float32Array, a: number, b: number): number {
  return Math.hypot(p[a * 3]! - p[b * 3]!, p[a * 3 + 1]! - p[b * 3 + 1]!, p[a * 3 + 2]! - p[b * 3 + 2]!);
}

function settle(input: LayoutInput): Float32Array {
  const layout = createForceLayout(input);
  let positions = layout.step();
  for (let i = 1; i < LAYOUT_TICKS; i++) positions = layout.step();
  return positions;
}

describe('force layout', () => {
  // Two linked pairs far apart and an unlinked node: a wikilink pair 0-1, a shared-tag pair 2-3.
  const nodes = [
    node('0', -400, 0, 0),
    node('1', 400, 0, 0),
    node('2', 0, -400, 0),
    node('3', 0, 400, 0),
    node('4', 0, 0, 400),
  ];
  const links = [link('0', '1', 'wikilink'), link('2', '3', 'tag')];

  it('pulls linked nodes together, wikilinks closer than other relations, and keeps the graph centred', () => {
    const positions = settle(layoutInput(nodes, links));
    expect(positions).toHaveLength(15);
    expect(positions.every(Number.isFinite)).toBe(true);
    const wikilink = distance(positions, 0, 1);
    const tag = distance(positions, 2, 3);
    expect(wikilink).toBeLessThan(tag);
    expect(tag).toBeLessThan(800);
    for (let axis = 0; axis < 3; axis++) {
      let sum = 0;
      for (let i = 0; i < nodes.length; i++) sum += positions[i * 3 + axis]!;
      expect(Math.abs(sum / nodes.length)).toBeLessThan(1);
    }
  });

  it('gives the same positions on every run', () => {
    expect(settle(layoutInput(nodes, links))).toEqual(settle(layoutInput(nodes, links)));
  });
});

/** A stand-in for the layout worker: records what it is sent and lets the test post its steps. */
class FakeWorker {
  static made: FakeWorker[] = [];
  onmessage: ((event: MessageEvent<LayoutFrame>) => void) | null = null;
  onerror: ((event: ErrorEvent) => void) | null = null;
  sent: unknown[] = [];
  terminated = false;
  constructor() {
    FakeWorker.made.push(this);
  }
  postMessage(message: unknown) {
    this.sent.push(message);
  }
  terminate() {
    this.terminated = true;
  }
  step(x: number, done = false) {
    this.onmessage?.({ data: { positions: new Float32Array([x, 0, 0]), done } } as MessageEvent<LayoutFrame>);
  }
}

describe('layout stream', () => {
  let frames: FrameRequestCallback[] = [];
  const drawFrame = () => {
    const due = frames;
    frames = [];
    for (const callback of due) callback(0);
  };

  afterEach(() => {
    vi.unstubAllGlobals();
    FakeWorker.made = [];
    frames = [];
  });

  function stream() {
    vi.stubGlobal('Worker', FakeWorker);
    vi.stubGlobal('requestAnimationFrame', (callback: FrameRequestCallback) => frames.push(callback));
    vi.stubGlobal('cancelAnimationFrame', () => {});
    const received: Array<[number, boolean]> = [];
    const layouts = new LayoutStream((frame) => received.push([frame.positions[0]!, frame.done]));
    return { layouts, received };
  }

  it('draws the newest step once per frame and never skips the last', () => {
    const { layouts, received } = stream();
    layouts.start(layoutInput([node('a', 0, 0, 0)], []));
    const worker = FakeWorker.made[0]!;
    expect(worker.sent).toHaveLength(1);
    worker.step(1);
    worker.step(2);
    drawFrame();
    expect(received).toEqual([[2, false]]);
    worker.step(3);
    worker.step(4, true);
    drawFrame();
    drawFrame();
    expect(received).toEqual([
      [2, false],
      [4, true],
    ]);
  });

  it('ends the layout before the next one, and drops the steps of an ended layout', () => {
    const { layouts, received } = stream();
    layouts.start(layoutInput([node('a', 0, 0, 0)], []));
    const first = FakeWorker.made[0]!;
    first.step(1);
    layouts.start(layoutInput([node('b', 0, 0, 0)], []));
    expect(first.terminated).toBe(true);
    first.step(2);
    drawFrame();
    expect(received).toEqual([]);
    FakeWorker.made[1]!.step(3);
    layouts.stop();
    expect(FakeWorker.made[1]!.terminated).toBe(true);
    drawFrame();
    expect(received).toEqual([]);
  });
});
