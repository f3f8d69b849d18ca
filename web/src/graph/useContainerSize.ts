/** The size of the graph pane's container, followed as it changes, never below 400 × 300. */
import { useEffect, useState, type RefObject } from 'react';

export function useContainerSize(containerRef: RefObject<HTMLElement | null>): {
  width: number;
  height: number;
} {
  const [size, setSize] = useState({ width: 800, height: 600 });
  useEffect(() => {
    const element = containerRef.current;
    if (!element || typeof ResizeObserver === 'undefined') return;
    const observer = new ResizeObserver(([entry]) => {
      if (!entry) return;
      setSize({
        width: Math.max(400, entry.contentRect.width),
        height: Math.max(300, entry.contentRect.height),
      });
    });
    observer.observe(element);
    return () => observer.disconnect();
    // The container is the pane's own element, there from the first render to the last.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);
  return size;
}
