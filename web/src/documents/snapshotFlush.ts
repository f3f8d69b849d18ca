/**
 * Saving a rich page as its editor shows it now: the capture behind the page's writer, which the
 * save queue runs before it may call a rich page saved.
 */
import type { RichSnapshot } from '../rich';
import type { DocumentBundle, DocumentScope } from './bundle';
import { fingerprintSource } from './fingerprint';
import { getNativeBundle } from './journalQueries';
import { bundleContent, bundleMetadata } from './record';
import { currentDocumentScope } from './scope';
import { stageNativeBundle } from './stage';

export const TEXT_SAVE_VIEW_CHANGED =
  'The rich save view changed. Its captured drafts remain in their original journal.';
export const TEXT_CHANGED_OR_CLOSED = 'The protected document changed or closed while saving.';
export const TEXT_RESOLVE_RECOVERY = "Resolve this protected document's recovery state before saving.";
export const TEXT_DRAFT_RETAINED = 'The rich draft was retained for recovery.';
export const TEXT_KEPT_CHANGING =
  'The document kept changing while saving. Its newer drafts were kept; save again after finishing the edit.';

const ATTEMPTS = 3;

/**
 * Captures the editor's state and makes sure the journal holds it, staging it only when the
 * record's current content differs. `generation` counts the page's drafts: when it moves during an
 * attempt the user is still typing, and the capture starts again (at most three times).
 */
export async function flushNativeRichSnapshot(
  scope: DocumentScope,
  capture: () => Promise<RichSnapshot>,
  generation: () => number,
  lastDraft: () => Promise<unknown> | null,
): Promise<DocumentBundle> {
  for (let attempt = 0; attempt < ATTEMPTS; attempt++) {
    if (!currentDocumentScope(scope)) throw new Error(TEXT_SAVE_VIEW_CHANGED);
    const started = generation();
    const snapshot = await capture();
    // The snapshot holds everything the last draft held; a failure of that draft is the draft
    // queue's to retry and report, and the staging below carries its text anyway.
    await lastDraft()?.catch(() => undefined);
    if (generation() !== started) continue;
    const record = await getNativeBundle(scope);
    if (generation() !== started) continue;
    if (!currentDocumentScope(scope) || !record) throw new Error(TEXT_CHANGED_OR_CLOSED);
    if ((record.status !== 'clean' && record.status !== 'pending') || record.lifecycle) {
      throw new Error(record.error || TEXT_RESOLVE_RECOVERY);
    }
    // Equal fingerprint sources are equal fingerprints; comparing them spares hashing the page.
    const current = fingerprintSource(bundleContent(record), bundleMetadata(record)?.rich ?? null);
    if (fingerprintSource(snapshot.markdown, snapshot.companion) === current) return record;
    const staged = await stageNativeBundle(scope, snapshot, bundleMetadata(record));
    if (generation() === started) {
      if (staged.status === 'conflict') throw new Error(staged.error || TEXT_DRAFT_RETAINED);
      return staged;
    }
  }
  throw new Error(TEXT_KEPT_CHANGING);
}
