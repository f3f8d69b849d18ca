/**
 * Copying and moving a rich page through the journal, so its rich record travels with it. Only
 * the vault has to be open (the page need not be the active one); the page's editor state and
 * every draft are saved and synchronised first, and only a settled record is copied or moved.
 */
import { useStore } from '../state/store';
import type { DocumentBundle, DocumentScope } from './bundle';
import { bundleBridge, newIdempotencyKey } from './bridge';
import { nativeLifecycleBusy, whileBusy } from './busy';
import { flushPendingNativeDrafts } from './drafts';
import { startOperation } from './operationStart';
import { isSettled } from './record';
import { vaultIsCurrent } from './scope';

export type FileOperationKind = 'copy' | 'move';

export const TEXT_OPEN_ORIGINAL_VAULT = 'The original vault must be open in editing mode.';
export const TEXT_CHOOSE_OTHER_PATH = 'Choose a different Markdown path within this vault.';
export const TEXT_OPERATION_IN_PROGRESS = 'A document operation is already in progress.';
export const TEXT_EDITING_CONTEXT_CHANGED = 'The editing context changed. No file operation was started.';
export const TEXT_SAVE_BEFORE_OPERATION = 'Save and resolve this document before copying or moving it.';
export const TEXT_SAVED_IN_ORIGINAL_VAULT =
  'The operation was saved in its original vault. Reopen that vault to continue.';
export const TEXT_OPERATION_DRAFT_KEPT =
  'The operation was recorded and your newer local draft was kept for recovery. Review local operation recovery before opening its result.';
export const TEXT_OPERATION_NEEDS_RECOVERY =
  'The protected operation needs recovery. Its complete bundle was retained.';

/** A vault-relative Markdown path other than the page's own, with no way out of the vault. */
export function isValidDestination(destination: string, ownPath: string): boolean {
  if (!destination.endsWith('.md') || destination.startsWith('/') || destination.includes('\\')) return false;
  if (destination === ownPath) return false;
  return destination.split('/').every((segment) => segment !== '' && segment !== '.' && segment !== '..');
}

function editable(vaultPath: string): boolean {
  return vaultIsCurrent(vaultPath) && !useStore.getState().readOnlyMode;
}

/** Resolves with the record at the destination. */
export async function nativeFileOperation(
  scope: DocumentScope,
  kind: FileOperationKind,
  destination: string,
): Promise<DocumentBundle> {
  if (!editable(scope.vaultPath)) throw new Error(TEXT_OPEN_ORIGINAL_VAULT);
  if (!isValidDestination(destination, scope.path)) throw new Error(TEXT_CHOOSE_OTHER_PATH);
  if (nativeLifecycleBusy(scope.vaultPath, scope.path)) throw new Error(TEXT_OPERATION_IN_PROGRESS);
  return whileBusy(scope.vaultPath, scope.path, async () => {
    const { record, edited } = await startOperation(scope);
    if (!editable(scope.vaultPath)) throw new Error(TEXT_EDITING_CONTEXT_CHANGED);
    if (edited() || !isSettled(record)) throw new Error(TEXT_SAVE_BEFORE_OPERATION);
    const result = await bundleBridge.invoke<DocumentBundle>('document_bundle_file_operation', {
      vaultPath: scope.vaultPath,
      expectedActor: scope.actorId,
      path: scope.path,
      kind,
      destination,
      expectedVersion: record.version,
      idempotencyKey: newIdempotencyKey(),
    });
    // Drafts queued during the call are this page's newer work (reported below, from the draft
    // count) or other pages' (kept pending for their next flush); neither undoes the recorded operation.
    await flushPendingNativeDrafts().catch(() => undefined);
    if (!vaultIsCurrent(scope.vaultPath)) throw new Error(TEXT_SAVED_IN_ORIGINAL_VAULT);
    if (edited()) throw new Error(TEXT_OPERATION_DRAFT_KEPT);
    if (result.path !== destination || result.ownerId !== scope.actorId || result.status !== 'clean') {
      throw new Error(TEXT_OPERATION_NEEDS_RECOVERY);
    }
    return result;
  });
}
