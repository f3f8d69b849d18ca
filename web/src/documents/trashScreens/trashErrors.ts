/**
 * The failures of the cloud Trash client. Each carries a code the dialog decides by (a changed
 * scope is dropped silently, everything else is shown) and the sentence the user reads.
 */

export type TrashErrorCode =
  | 'SCOPE_CHANGED'
  | 'TRASH_CURSOR'
  | 'TRASH_RESPONSE'
  | 'DOCUMENT_PERMISSION'
  | 'TRASH_CHANGED'
  | 'RESTORE_UNAVAILABLE'
  | 'LOCAL_DRAFT_CHANGED'
  | 'RESTORE_PREVIEW_REQUIRED'
  | 'RESTORE_RECEIPT';

export class TrashClientError extends Error {
  constructor(
    readonly code: TrashErrorCode,
    message: string,
  ) {
    super(message);
    this.name = 'TrashClientError';
  }
}

export function isTrashError(error: unknown, code: TrashErrorCode): error is TrashClientError {
  return error instanceof TrashClientError && error.code === code;
}

export const TEXT_TRASH_CLOSED = 'Trash has closed or the account changed.';
export const TEXT_CURSOR_INVALID = 'The Trash cursor is invalid. Refresh the list.';
export const TEXT_LIST_INVALID = 'The server returned an invalid Trash list.';
export const TEXT_OUTSIDE_ACCOUNT = 'Trash returned a document outside this account.';
export const TEXT_OWNER_ONLY = 'Only the document owner can restore it.';
export const TEXT_NO_LONGER_IN_TRASH = 'This document is no longer in your Trash. Refresh the list.';
export const TEXT_ENTRY_CHANGED = 'This Trash entry changed. Refresh it before restoring.';
export const TEXT_RETAINED_CHANGED = 'The retained version changed. Refresh Trash before restoring.';
export const TEXT_CHANGED_AFTER_PREVIEW =
  'The document changed after this preview. Refresh Trash before restoring.';
export const TEXT_OPEN_VAULT_FIRST = 'Open this vault before restoring a document.';
export const TEXT_LOCAL_CHANGED_WHILE_OPENING =
  'Local work changed while opening the preview. Keep that draft and review Trash again.';
export const TEXT_NEWER_DRAFT_KEPT =
  'A newer local draft was kept. Review it before restoring this document.';
export const TEXT_LOCAL_CHANGED_AFTER_PREVIEW =
  'Local work changed after this preview. It was not overwritten.';
export const TEXT_PREVIEW_REQUIRED = 'Review this document in Trash before restoring it.';
export const TEXT_RECEIPT_MISMATCH =
  'The restore receipt does not match the reviewed document. Refresh before applying it locally.';
export const TEXT_RESTORED_DRAFT_KEPT =
  'The cloud document was restored. A newer local draft was kept; review it before opening the restored version.';
