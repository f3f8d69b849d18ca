/**
 * The desktop shell's own operations as the web UI uses them. They travel over the same bridge
 * as the back end's commands under names "shell:<group>|<operation>", and the shell admits each
 * call through its permission gate. Over the development bridge the bridge answers them as far as
 * they mean anything without a window (closing ends nothing there; it has no native dialogs).
 */
import { invoke, listen } from './client';

/** The event the shell sends instead of closing the window while the page listens for it. */
export const CLOSE_REQUESTED_EVENT = 'shell:close-requested';

/** The application's version, e.g. "0.1.34". */
export function getVersion(): Promise<string> {
  return invoke<string>('shell:app|version');
}

/** Closes the current window without a close request; with the last window the application ends. */
export function closeWindow(): Promise<void> {
  return invoke<void>('shell:window|destroy');
}

/**
 * Asks the current window to close. While a close listener is registered (onCloseRequested) the
 * listener decides; otherwise the window closes.
 */
export function requestWindowClose(): Promise<void> {
  return invoke<void>('shell:window|close');
}

/** Starts moving the window with the pointer (the page's title bar is the drag area). */
export function startWindowDrag(): Promise<void> {
  return invoke<void>('shell:window|start_dragging');
}

/**
 * Subscribes to the window's close requests. While at least one handler is subscribed the shell
 * never closes the window on its own: the page decides, and calls closeWindow() when it may.
 */
export function onCloseRequested(handler: () => void): () => void {
  const stop = listen(CLOSE_REQUESTED_EVENT, () => handler());
  let stopped = false;
  let registration: Promise<number | null> = invoke<number>('shell:event|listen', {
    event: CLOSE_REQUESTED_EVENT,
  }).catch((error: unknown) => {
    console.error('Guarding the window close failed:', error);
    return null;
  });
  return () => {
    if (stopped) return;
    stopped = true;
    stop();
    registration = registration.then((eventId) => {
      if (eventId !== null) {
        invoke<null>('shell:event|unlisten', { event: CLOSE_REQUESTED_EVENT, eventId }).catch(
          (error: unknown) => console.error('Releasing the window close guard failed:', error),
        );
      }
      return null;
    });
  };
}

export interface DialogFilter {
  name: string;
  /** Extensions without the dot, e.g. ["md", "txt"]. */
  extensions: string[];
}

export interface OpenDialogOptions {
  title?: string;
  defaultPath?: string;
  filters?: DialogFilter[];
  /** Pick folders instead of files. */
  directory?: boolean;
  multiple?: boolean;
  /** With `directory`: also admit everything beneath the picked folder to file access. */
  recursive?: boolean;
}

export interface SaveDialogOptions {
  title?: string;
  /** A folder to start in, or a full path whose name is proposed. */
  defaultPath?: string;
  filters?: DialogFilter[];
}

/**
 * Shows the native open dialog. Resolves with the picked path (a list with `multiple`), or null
 * when the user cancels. Picked paths become readable through readTextFile/readFile for the rest
 * of the run.
 */
export function openDialog(options: OpenDialogOptions & { multiple: true }): Promise<string[] | null>;
export function openDialog(options?: OpenDialogOptions): Promise<string | null>;
export async function openDialog(options: OpenDialogOptions = {}): Promise<string | string[] | null> {
  const picked = await invoke<string | string[] | null>('shell:dialog|open', { options });
  if (options.multiple && Array.isArray(picked) && picked.length === 0) return null;
  return picked;
}

/**
 * Shows the native save dialog. Resolves with the chosen path, or null when the user cancels; the
 * chosen path becomes writable through writeTextFile/writeFile for the rest of the run.
 */
export function saveDialog(options: SaveDialogOptions = {}): Promise<string | null> {
  return invoke<string | null>('shell:dialog|save', { options });
}

/** Reads a file that the user picked or dropped during this run, as text. */
export function readTextFile(path: string): Promise<string> {
  return invoke<string>('shell:fs|read_text_file', { path });
}

/** Reads a file that the user picked or dropped during this run, as bytes. */
export async function readFile(path: string): Promise<Uint8Array> {
  return Uint8Array.from(await invoke<number[]>('shell:fs|read_file', { path }));
}

/** Replaces the file at a path the user chose in a save dialog during this run. */
export function writeTextFile(path: string, data: string): Promise<void> {
  return invoke<void>('shell:fs|write_text_file', { path, data });
}

/** Replaces the file at a path the user chose in a save dialog during this run, with bytes. */
export function writeFile(path: string, data: Uint8Array): Promise<void> {
  return invoke<void>('shell:fs|write_file', { path, data: Array.from(data) });
}

/** Ends the application and starts it again (after an update is installed). */
export function restartApp(): Promise<void> {
  return invoke<void>('shell:process|restart');
}

/** The address under which the web view shows a local file (absolute path), e.g. an image. */
export function convertFileSrc(path: string): string {
  return `noteloom-asset://localhost/${encodeURIComponent(path)}`;
}
