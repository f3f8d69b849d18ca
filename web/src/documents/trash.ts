/**
 * Moving a rich page to the journal's Trash. The page must be the active one in editing mode; its
 * editor's state and every draft are saved and synchronised first, and the Trash is recorded only
 * for a settled record, so nothing typed goes to the Trash unsaved.
 */
import { useStore } from '../state/store';
import type { DocumentBundle, DocumentScope } from './bundle';
import { bundleBridge, newIdempotencyKey } from './bridge';
import { nativeLifecycleBusy, whileBusy } from './busy';
import { flushPendingNativeDrafts } from './drafts';
import { getNativeBundle } from './journalQueries';
import { startOperation } from './operationStart';
import { isSettled } from './record';
import { currentDocumentScope } from './scope';

export const TEXT_OPEN_FOR_EDITING = 'Open this document in editing mode first.';
export const TEXT_TRASH_IN_PROGRESS = 'A Trash operation is already in progress.';
export const TEXT_TRASH_CONTEXT_CHANGED = 'The active vault or page changed. No Trash operation was started.';
export const TEXT_TRASH_DOCUMENT_CHANGED = 'The document changed. Review it before moving it to Trash.';
export const TEXT_SAVE_BEFORE_TRASH = 'Save and resolve sync before moving this rich document to Trash.';
export const TEXT_TRASH_RECORDED_WORK_KEPT =
  'The Trash operation was recorded, and newer local work was retained for recovery. Open Trash → Local operation recovery to review it.';

/** Resolves with the trashed record. */
export async function trashNativeBundle(scope: DocumentScope): Promise<DocumentBundle> {
  if (!currentDocumentScope(scope) || useStore.getState().readOnlyMode)
    throw new Error(TEXT_OPEN_FOR_EDITING);
  if (nativeLifecycleBusy(scope.vaultPath, scope.path)) throw new Error(TEXT_TRASH_IN_PROGRESS);
  return whileBusy(scope.vaultPath, scope.path, async () => {
    const { record, edited } = await startOperation(scope);
    if (!currentDocumentScope(scope)) throw new Error(TEXT_TRASH_CONTEXT_CHANGED);
    if (edited()) throw new Error(TEXT_TRASH_DOCUMENT_CHANGED);
    if (!isSettled(record)) throw new Error(TEXT_SAVE_BEFORE_TRASH);
    await bundleBridge.invoke<DocumentBundle>('document_bundle_lifecycle', {
      vaultPath: scope.vaultPath,
      expectedActor: scope.actorId,
      path: scope.path,
      kind: 'trash',
      expectedVersion: record.version,
      idempotencyKey: newIdempotencyKey(),
    });
    // Drafts queued during the call are this page's newer work (reported below, from the draft
    // count) or other pages' (kept pending for their next flush); neither undoes the recorded Trash.
    await flushPendingNativeDrafts().catch(() => undefined);
    const after = await getNativeBundle(scope);
    if (edited() || after?.status !== 'trashed') throw new Error(TEXT_TRASH_RECORDED_WORK_KEPT);
    return after;
  });
}
