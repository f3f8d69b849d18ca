/**
 * The shell's updater as the web UI uses it (the update controller and its screens call these).
 *
 *   const update = await checkForUpdate();            // null when NoteLoom is up to date
 *   if (update) {
 *     await downloadUpdate(update.rid, (e) => { ... }); // 'started' {contentLength}, 'progress' {chunkLength}, 'finished'
 *     await installUpdate(update.rid);                 // replaces the installed executable
 *     await closeUpdate(update.rid);                   // releases the handle
 *     await restartApp();                              // from ./shell
 *   }
 *
 * Every call rejects with an English sentence (a string) when the updater refuses: an insecure
 * feed address, a signature that does not verify against the configured key, a signed version
 * missing or different from the announced one, a damaged package, a time-out. The screens show
 * their own words instead. A refused download or install leaves the installed application as it
 * was. Download progress arrives as back-end events for the handle's `rid`; the percent is the
 * sum of the chunk lengths over `contentLength` (null when the server does not say).
 */
import { invoke, listen } from './client';

/** The back-end event that carries download progress. */
export const UPDATE_DOWNLOAD_EVENT = 'shell:update-download';

/** A newer release that the feed offers, held by the shell under `rid` until closeUpdate. */
export interface UpdateInfo {
  rid: number;
  /** The offered version, e.g. "0.1.35". */
  version: string;
  /** The running version, e.g. "0.1.34". */
  currentVersion: string;
  /** The feed's publication date, if given. */
  date: string | null;
  /** The feed's release notes, if given. */
  body: string | null;
}

export type DownloadEvent =
  | { event: 'started'; contentLength: number | null }
  | { event: 'progress'; chunkLength: number }
  | { event: 'finished' };

/** Asks the release feed for a newer version, giving up after `timeoutMs`. */
export function checkForUpdate(timeoutMs = 20000): Promise<UpdateInfo | null> {
  return invoke<UpdateInfo | null>('shell:updater|check', { timeout: timeoutMs });
}

/**
 * Downloads and verifies the update's package, reporting progress to `onEvent`; resolves once the
 * package is verified and kept by the shell for installUpdate.
 */
export async function downloadUpdate(
  rid: number,
  onEvent: (event: DownloadEvent) => void,
  timeoutMs = 120000,
): Promise<void> {
  const stop = listen(UPDATE_DOWNLOAD_EVENT, (payload) => {
    const message = payload as (DownloadEvent & { rid: number }) | null;
    if (!message || message.rid !== rid) return;
    const { rid: _rid, ...event } = message;
    onEvent(event as DownloadEvent);
  });
  try {
    await invoke<null>('shell:updater|download', { rid, timeout: timeoutMs });
  } finally {
    stop();
  }
}

/** Installs the downloaded update over the installed application; restart to run it. */
export async function installUpdate(rid: number): Promise<void> {
  await invoke<null>('shell:updater|install', { rid });
}

/** Releases the update handle. */
export async function closeUpdate(rid: number): Promise<void> {
  await invoke<null>('shell:resources|close', { rid });
}
