/**
 * The layout worker: runs one force layout off the page's thread and posts the node positions
 * after every step, the buffer handed over without a copy. The page ends it when the layout is
 * replaced or the scene closes.
 */
import { createForceLayout, LAYOUT_TICKS, type LayoutFrame, type LayoutInput } from './forceLayout';

interface WorkerScope {
  onmessage: ((event: MessageEvent<LayoutInput>) => void) | null;
  postMessage(message: LayoutFrame, transfer: Transferable[]): void;
}

const scope = self as unknown as WorkerScope;

scope.onmessage = (event) => {
  const layout = createForceLayout(event.data);
  for (let tick = 1; tick <= LAYOUT_TICKS; tick++) {
    const positions = layout.step();
    scope.postMessage({ positions, done: tick === LAYOUT_TICKS }, [positions.buffer]);
  }
};
