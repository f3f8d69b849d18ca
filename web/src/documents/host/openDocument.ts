/**
 * What an open page is edited in: the Markdown editor when the journal keeps no record of it, else
 * the rich editor over the record. Each step stops when the host has left the page meanwhile.
 */
import { errorText } from '../../ipc/errorText';
import type { DocumentBundle, DocumentScope } from '../bundle';
import { getNativeBundle, nativeBundleActor, probeNativeBundle } from '../richDrafts';
import { TEXT_JOURNAL_NOT_OPENED, TEXT_NOT_CONNECTED } from './hostTexts';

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
    // A vault without a signed-in account has no journal records to open; its pages stay plain.
    if (errorText(error) === TEXT_NOT_CONNECTED) return stillHere() ? { kind: 'plain' } : null;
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
