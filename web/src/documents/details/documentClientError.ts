/**
 * The cloud document client's errors: a code the dialog acts on and a sentence it shows. The
 * currency codes (SCOPE_CHANGED, REQUEST_SUPERSEDED) are dropped by the dialog, never shown.
 */

export type DocumentClientErrorCode =
  | 'SCOPE_CHANGED'
  | 'DOCUMENT_REQUIRED'
  | 'REQUEST_SUPERSEDED'
  | 'SAVE_UNAVAILABLE'
  | 'SOURCE_CHANGED'
  | 'DOCUMENT_PERMISSION'
  | 'DOCUMENT_TRASHED'
  | 'SELECTION_CHANGED'
  | 'SUGGESTION_STALE';

export class DocumentClientError extends Error {
  readonly code: DocumentClientErrorCode;

  constructor(code: DocumentClientErrorCode, message: string) {
    super(message);
    this.name = 'DocumentClientError';
    this.code = code;
  }
}

export const TEXT_SCOPE_CHANGED = 'This document view has closed or the account changed.';
export const TEXT_DOCUMENT_REQUIRED = 'Open a document before using these tools.';
export const TEXT_REQUEST_SUPERSEDED = 'A newer document request replaced this one.';
export const TEXT_SAVE_UNAVAILABLE = 'Open this document in the editor before changing its saved content.';
export const TEXT_SOURCE_DIFFERS =
  'Your saved source differs from this document. Reload the editor and review the latest version before continuing.';
export const TEXT_RESTORE_SOURCE_CHANGED =
  'The document changed after this preview. Compare the versions again before restoring.';
export const TEXT_ACCEPT_SOURCE_CHANGED =
  'The document changed after this preview. Review the suggestion again.';
export const TEXT_RESTORE_OWNER_ONLY = 'Only the document owner can restore a version.';
export const TEXT_ACCEPT_ROLE = 'This role cannot accept suggestions.';
export const TEXT_DOCUMENT_TRASHED =
  'Restore this document from Trash before restoring an earlier version here.';
export const TEXT_SELECTION_CHANGED = 'The selected text changed. Select the passage again before posting.';
export const TEXT_SUGGESTION_STALE =
  'The document changed after this suggestion. Ask for a fresh selection instead of applying it to different text.';

/** True for the errors that only say the view moved on, which no one needs to read. */
export function isCurrencyError(error: unknown): boolean {
  return (
    error instanceof DocumentClientError &&
    (error.code === 'SCOPE_CHANGED' || error.code === 'REQUEST_SUPERSEDED')
  );
}
