import { flush } from './render';

/**
 * Chooses `files` in a file input as the file chooser would, then lets the page read, decode and
 * keep them, which takes a few turns.
 */
export async function pickFiles(input: HTMLInputElement, files: File[]): Promise<void> {
  Object.defineProperty(input, 'files', { value: files, configurable: true });
  await flush(() => {
    input.dispatchEvent(new Event('change', { bubbles: true }));
  });
  await flush();
  await flush();
}
