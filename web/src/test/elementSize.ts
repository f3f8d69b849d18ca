import { vi } from 'vitest';

/**
 * jsdom lays nothing out, so every element measures zero. This makes each one measure `size()` at
 * the moment it is asked, placed at the top left corner, so a test can change the width the code
 * under test sees between renders. `vi.restoreAllMocks()` undoes it.
 */
export function stubElementSize(size: () => { width: number; height: number }): void {
  vi.spyOn(HTMLElement.prototype, 'getBoundingClientRect').mockImplementation(() => {
    const { width, height } = size();
    return {
      width,
      height,
      left: 0,
      top: 0,
      right: width,
      bottom: height,
      x: 0,
      y: 0,
      toJSON: () => ({}),
    } as DOMRect;
  });
}
