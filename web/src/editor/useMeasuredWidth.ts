/**
 * The width of an element, measured before paint and again whenever it or the window resizes;
 * `beforeMeasure` is the width of the first render, before the element is laid out.
 */
import { useLayoutEffect, useState, type RefObject } from 'react';

export function useMeasuredWidth(ref: RefObject<HTMLElement | null>, beforeMeasure = 0): number {
  const [width, setWidth] = useState(beforeMeasure);
  useLayoutEffect(() => {
    const element = ref.current;
    if (!element) return;
    const measure = () => setWidth(element.getBoundingClientRect().width);
    measure();
    const observer = typeof ResizeObserver !== 'undefined' ? new ResizeObserver(measure) : null;
    observer?.observe(element);
    window.addEventListener('resize', measure);
    return () => {
      observer?.disconnect();
      window.removeEventListener('resize', measure);
    };
    // The element is the component's own root, there from the first render to the last.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);
  return width;
}
