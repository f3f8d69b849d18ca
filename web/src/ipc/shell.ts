/**
 * The desktop shell's own operations as the web UI uses them. Inside the window they go to the
 * shell; over the development bridge the bridge answers them (closing a window ends nothing there).
 */
import { invoke, listen } from './client';

export function getVersion(): Promise<string> {
  return invoke<string>('shell:app_version');
}

/** Closes the current window; with the last window the application ends. */
export function closeWindow(): Promise<void> {
  return invoke<void>('shell:window_close');
}

/** Starts moving the window with the pointer (the page's title bar is the drag area). */
export function startWindowDrag(): Promise<void> {
  return invoke<void>('shell:window_start_drag');
}

/**
 * Subscribes to the window's close requests. The shell never closes the window on its own: the
 * page decides, and calls closeWindow() when it may close.
 */
export function onCloseRequested(handler: () => void): () => void {
  return listen('shell:close-requested', () => handler());
}
