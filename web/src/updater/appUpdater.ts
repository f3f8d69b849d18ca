/**
 * The update controller of this web UI and its platform adapter: the shell's updater for check,
 * download, install and release, the shell's process restart, and the unsaved-work rule (no
 * restart while a rich-document draft save is pending or an open page is modified).
 */
import type { EditorView } from '@codemirror/view';

import { draftNotSavedText } from '../account/sync/draftNotSaved';
import { currentEditorPort } from '../commands/registry';
import { flushPendingNativeDrafts, hasPendingNativeDrafts } from '../documents/richDrafts';
import { restartApp } from '../ipc/shell';
import { isModified, savedBody } from '../state/openPage';
import { useStore } from '../state/store';
import { shellUpdaterClient, type UpdaterClient } from './shellClient';
import { RestartStopped, UpdateController, type UpdateAdapter, type UpdateHandle } from './controller';

export interface PlatformHandle extends UpdateHandle {
  rid: number;
}

/**
 * True when the Markdown editor shows text other than its page's saved body. The editor reports
 * its text to the store only after a short pause, so words typed just now are not yet marked
 * modified in the store.
 */
function editorHasUnsavedText(): boolean {
  const view = (window as Window & { __noteloomEditorView?: EditorView }).__noteloomEditorView;
  const port = currentEditorPort();
  if (!view || !port) return false;
  const file = useStore.getState().openFiles.find((f) => f.path === port.path);
  return !!file && view.state.doc.toString() !== savedBody(file);
}

export function nothingUnsaved(): boolean {
  return (
    !hasPendingNativeDrafts() && !useStore.getState().openFiles.some(isModified) && !editorHasUnsavedText()
  );
}

export function platformAdapter(
  client: UpdaterClient,
  restart: () => Promise<void> = async () => {
    await flushPendingNativeDrafts().catch((reason: unknown) => {
      throw new RestartStopped(draftNotSavedText(reason));
    });
    await restartApp();
  },
): UpdateAdapter<PlatformHandle> {
  return {
    check: async (timeoutMs) => {
      const found = await client.check(timeoutMs);
      return found ? { rid: found.rid, version: found.version } : null;
    },
    download: (handle, onEvent, timeoutMs) => client.download(handle.rid, onEvent, timeoutMs),
    install: (handle) => client.install(handle.rid),
    close: (handle) => client.close(handle.rid),
    mayRestart: nothingUnsaved,
    restart,
  };
}

/** The one update controller of the web UI. */
export const appUpdater = new UpdateController(platformAdapter(shellUpdaterClient));
