/**
 * What an open page is edited in: the Markdown editor when the journal keeps no record of it, else
 * the rich editor over the record. Each step stops when the host has left the page meanwhile.
 */
import { errorText } from '../../ipc/errorText';
import type { DocumentBundle, DocumentScope } from '../bundle';
import { getNativeBundle, nativeBundleActor, probeNativeBundle } from '../richDrafts';
import { PROBE_ANSWERS_WITHOUT_RECORD, TEXT_JOURNAL_NOT_OPENED } from './hostTexts';

export type OpenedDocument =
  { kind: 'plain' } | { kind: 'rich'; scope: DocumentScope; record: DocumentBundle };

/** Resolves with how the page opens, or null when `stillHere` turned false on the way. */
export async function openDocument(
  vaultPath: string,
  path: string,
  stillHere: () => boolean,
): Promise<OpenedDocument | null> {
  let guarded: boolean;
  try {
    guarded = await probeNativeBundle(vaultPath, path);
  } catch (error) {
    // A local vault (no account, or not the linked one) keeps no record of the page: it stays plain.
    if (PROBE_ANSWERS_WITHOUT_RECORD.includes(errorText(error)))
      return stillHere() ? { kind: 'plain' } : null;
    throw error;
  }
  if (!stillHere()) return null;
  if (!guarded) return { kind: 'plain' };
  const actorId = await nativeBundleActor(vaultPath);
  if (!stillHere()) return null;
  const scope: DocumentScope = { vaultPath, actorId, path };
  const record = await getNativeBundle(scope);
  if (!stillHere()) return null;
  if (!record) throw new Error(TEXT_JOURNAL_NOT_OPENED);
  return { kind: 'rich', scope, record };
}
