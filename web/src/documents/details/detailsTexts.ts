/** The details dialog's sentences that more than one of its parts shows. */

export const TEXT_VIEW_CLOSED = 'This document is no longer open.';
export const TEXT_VIEW_REPLACED = 'A newer document view replaced this one.';
export const TEXT_SAVED_AS_NEW_VERSION = 'Saved as a new version. Earlier versions are preserved.';
export const TEXT_LOCAL_DRAFT_KEPT =
  'The saved document changed. Your newer local draft was kept; review it in the editor.';
export const TEXT_OPEN_IN_EDITOR_FIRST = 'Open this document in the editor first.';

/** What the footer says while each action runs. */
export const BUSY = {
  loading: 'Loading',
  refreshing: 'Refreshing',
  reloading: 'Reloading',
  loadingVersion: 'Loading version',
  loadingOlder: 'Loading older versions',
  preparingRestore: 'Preparing restore',
  savingVersion: 'Saving version',
  addingAccess: 'Adding access',
  updatingAccess: 'Updating access',
  removingAccess: 'Removing access',
  copyingLink: 'Copying link',
  postingReview: 'Posting review',
  rejecting: 'Rejecting suggestion',
  preparingSuggestion: 'Preparing suggestion',
  updatingComment: 'Updating comment',
} as const;

export type BusyLabel = (typeof BUSY)[keyof typeof BUSY];
