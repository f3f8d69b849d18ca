/** Bringing rich pages back: from this vault's journal Trash, and from the account's cloud Trash. */
import type { DocumentBundle, RestoredTrashDocument, TrashPreview, TrashRestoreInput } from './bundle';
import { bundleBridge, newIdempotencyKey } from './bridge';
import { flushPendingNativeDrafts } from './drafts';
import { vaultIsCurrent } from './scope';

export const TEXT_NOT_AVAILABLE_TO_RESTORE =
  'This document is not available to restore in the current vault.';
export const TEXT_PREVIEW_MISMATCH =
  'This Trash preview no longer matches the original vault and retained version.';
export const TEXT_VAULT_CHANGED_BEFORE_RESTORE = 'The vault changed before restoring.';

/** The journal records of the vault in the local Trash or needing recovery. */
export function listNativeTrash(vaultPath: string, actorId: string): Promise<DocumentBundle[]> {
  return bundleBridge.invoke<DocumentBundle[]>('document_bundle_trash_entries', {
    vaultPath,
    expectedActor: actorId,
  });
}

/** Restores a trashed record of the open vault; resolves with the restored record. */
export async function restoreNativeTrash(
  vaultPath: string,
  actorId: string,
  record: DocumentBundle,
): Promise<DocumentBundle> {
  if (!vaultIsCurrent(vaultPath) || record.actorId !== actorId || record.status !== 'trashed') {
    throw new Error(TEXT_NOT_AVAILABLE_TO_RESTORE);
  }
  return bundleBridge.invoke<DocumentBundle>('document_bundle_lifecycle', {
    vaultPath,
    expectedActor: actorId,
    path: record.path,
    kind: 'restore',
    expectedVersion: record.version,
    idempotencyKey: newIdempotencyKey(),
  });
}

/**
 * Restores a document from the cloud Trash as the preview showed it. The input's idempotency key
 * was minted once for the preview, so a retry of the same preview is recognised as the same restore.
 */
export async function restoreServerNativeTrash(
  vaultPath: string,
  ownerId: string,
  input: TrashRestoreInput,
  preview: TrashPreview,
): Promise<RestoredTrashDocument> {
  const matches =
    vaultIsCurrent(vaultPath) &&
    input.ownerId === ownerId &&
    preview.document.ownerId === ownerId &&
    input.path === preview.document.path &&
    input.revisionId === input.baseRevision;
  if (!matches) throw new Error(TEXT_PREVIEW_MISMATCH);
  await flushPendingNativeDrafts();
  if (!vaultIsCurrent(vaultPath)) throw new Error(TEXT_VAULT_CHANGED_BEFORE_RESTORE);
  return bundleBridge.invoke<RestoredTrashDocument>('document_bundle_restore_trash', {
    vaultPath,
    expectedActor: ownerId,
    path: input.path,
    documentId: input.documentId,
    baseRevision: input.baseRevision,
    idempotencyKey: input.idempotencyKey,
  });
}
