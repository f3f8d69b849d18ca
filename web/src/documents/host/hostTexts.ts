/** The sentences the document host shows. */

export const TEXT_OPENING_DOCUMENT = 'Opening document…';
export const TEXT_JOURNAL_NOT_OPENED = 'The protected journal could not be opened.';
export const TEXT_PROTECTED_PAGE_ON_DISK =
  'This protected page remains on disk. Reconnect its original account to open its metadata safely.';
export const TEXT_SOURCE_CHANGED = 'The source changed. Enable rich editing again after it is saved.';
export const TEXT_PRIVATE_IMAGE_UNAVAILABLE = 'Private image unavailable: ';
export const TEXT_ENABLE_RICH_EDITING = 'Enable rich editing';

/**
 * What the back end answers when it cannot ask the cloud about a page: no account is signed in,
 * or the vault is not the one the account is linked to. The probe only asks the cloud after the
 * local journal found no record of the page, so either answer means the page has no record.
 */
export const PROBE_ANSWERS_WITHOUT_RECORD: readonly string[] = [
  'not connected to NoteLoom',
  'authentication failed: Open the linked vault to manage publishing',
];

export const TEXT_RECORDING_OPERATION = 'Recording document operation…';
export const TEXT_IN_TRASH = 'In Trash';
export const TEXT_OPERATION_PENDING = 'Document operation pending';
export const TEXT_RECOVERY_NEEDED = 'Recovery needed';

export const TEXT_SYNC_NOW = 'Sync now';
export const TEXT_SAVE_RECOVERY_BUNDLE = 'Save recovery bundle';
export const TEXT_USE_CLOUD_VERSION = 'Use cloud version…';
export const TEXT_OPEN_TRASH = 'Open Trash and local recovery';
export const TEXT_REVIEW_PRESERVED = 'Review preserved rich structures';

export const TEXT_USE_CLOUD_TITLE = 'Use the cloud version?';
export const TEXT_USE_CLOUD_DESCRIPTION =
  'Your current local Markdown and full rich bundle will be archived privately on this Mac before replacing this page. This does not overwrite the cloud version.';
export const TEXT_USE_CLOUD_CONFIRM = 'Archive local and use cloud';

export const RECOVERY_FILE_NAME = 'NoteLoom-document-recovery.json';
export const RECOVERY_FILTER_NAME = 'Recovery bundle';
