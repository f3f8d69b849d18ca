/**
 * Turns a plain page into a rich document: the page is saved and confirmed on disk, a sync pass
 * brings the cloud up to date, and the journal takes the saved text as the document's first
 * content, unless the file changed after the save or the pass reported the page in conflict.
 */
import { runSyncNow } from '../../ipc/account';
import type { PagePath, VaultPath } from '../../ipc/paths';
import { vault } from '../../ipc/vault';
import { saveAndVerifyPage } from '../../workspace/pageTasks';
import type { DocumentBundle, DocumentScope } from '../bundle';
import { currentDocumentScope, nativeBundleActor, openNativeBundle } from '../richDrafts';
import { TEXT_SOURCE_CHANGED } from './hostTexts';

/**
 * Resolves with the page's new record, or null when the page stopped being the one shown (the host
 * left it, or another page or vault became active) before the journal was asked or after it answered.
 */
export async function enableRichEditing(
  vaultPath: VaultPath,
  path: PagePath,
  stillHere: () => boolean,
): Promise<{ scope: DocumentScope; record: DocumentBundle } | null> {
  const saved = await saveAndVerifyPage(path, vaultPath);
  const report = await runSyncNow();
  const actorId = await nativeBundleActor(vaultPath);
  const scope: DocumentScope = { vaultPath, actorId, path };
  const current = () => stillHere() && currentDocumentScope(scope);
  if (!current()) return null;
  const disk = await vault.readPage(vaultPath, path);
  if (disk.content !== saved.content) throw new Error(TEXT_SOURCE_CHANGED);
  const record = await openNativeBundle(scope, saved.content, report);
  if (!current()) return null;
  return { scope, record };
}
