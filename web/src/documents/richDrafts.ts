/**
 * The rich-document client's seam as the shell, the IPC client and the page workspace use it.
 *
 * Rich documents (pages kept in the local document journal and edited in the rich editor) come
 * with the document journal; until then no page is taken over by it, so there is never a queued
 * draft to wait for and no page has a journal record. The functions keep their final contracts
 * so callers need no change when the journal's client replaces this module's body.
 */

/**
 * Waits until every queued rich-document draft save has finished. Rejects with the failed save's
 * error text. Called before opening another vault, closing the window, quitting, signing out and
 * restarting for an update.
 */
export function flushPendingNativeDrafts(): Promise<void> {
  return Promise.resolve();
}

/** True while any rich-document draft save is queued. */
export function hasPendingNativeDrafts(): boolean {
  return false;
}

/** Whether the page has a rich-document journal record (no page has one yet). */
export function probeNativeBundle(_vaultPath: string, _pagePath: string): Promise<boolean> {
  return Promise.resolve(false);
}
