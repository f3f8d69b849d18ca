/** A minimal renderer for component tests: React's own root and `act`, no extra library. */
import { act, type ReactNode } from 'react';
import { createRoot, type Root } from 'react-dom/client';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

export interface Rendered {
  container: HTMLElement;
  root: Root;
  rerender(node: ReactNode): void;
  unmount(): void;
}

export function render(node: ReactNode): Rendered {
  const container = document.createElement('div');
  document.body.appendChild(container);
  const root = createRoot(container);
  act(() => root.render(node));
  return {
    container,
    root,
    rerender: (next) => act(() => root.render(next)),
    unmount: () => {
      act(() => root.unmount());
      container.remove();
    },
  };
}

/** Runs `fn` inside act and lets pending promises settle. */
export async function flush(fn: () => unknown = () => {}): Promise<void> {
  await act(async () => {
    await fn();
  });
}

export function click(element: Element | null): void {
  if (!element) throw new Error('Nothing to click.');
  act(() => {
    (element as HTMLElement).click();
  });
}

/** Types into a controlled input the way React listens for it. */
export function typeInto(element: Element | null, value: string): void {
  if (!(element instanceof HTMLInputElement)) throw new Error('Not an input.');
  const setter = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value')?.set;
  act(() => {
    setter?.call(element, value);
    element.dispatchEvent(new Event('input', { bubbles: true }));
  });
}

export function byText(container: ParentNode, selector: string, text: string): HTMLElement | null {
  return (
    [...container.querySelectorAll<HTMLElement>(selector)].find((el) => el.textContent?.includes(text)) ??
    null
  );
}
