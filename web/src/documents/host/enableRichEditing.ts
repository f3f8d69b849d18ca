/**
 * Turns a plain page into a rich document: the page is saved and confirmed on disk, a sync pass
 * brings the cloud up to date, and the journal takes the saved text as the document's first
 * content, unless the file changed after the save, the pass reported the page in conflict, or the
 * page is too large to be saved as a rich page.
 */
import { runSyncNow } from '../../ipc/account';
import { hydrateRichDocument, serializeRichDocument } from '../../rich';
import type { PagePath, VaultPath } from '../../ipc/paths';
import { vault } from '../../ipc/vault';
import { saveAndVerifyPage } from '../../workspace/pageTasks';
import type { DocumentBundle, DocumentScope } from '../bundle';
import { currentDocumentScope, nativeBundleActor, openNativeBundle } from '../richDrafts';
import { TEXT_SOURCE_CHANGED } from './hostTexts';

// Stand-ins of the longest form a document id and a revision id take, for measuring a page before the
// journal gives it its own.
const PROBE_IDENTITY = {
  documentId: '00000000-0000-4000-8000-000000000000',
  baseRevision: '00000000-0000-4000-8000-000000000000',
};

/**
 * Fails with the rich model's sentence when the page could not be saved as a rich page at all (its
 * snapshot too long, or too many nodes): turned rich, every edit of it would stay unsaved, and
 * quitting would be refused for as long as it is open.
 */
async function checkSavableAsRich(markdown: string): Promise<void> {
  await serializeRichDocument(await hydrateRichDocument(markdown, null), PROBE_IDENTITY, null);
}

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
  await checkSavableAsRich(saved.content);
  const record = await openNativeBundle(scope, saved.content, report);
  if (!current()) return null;
  return { scope, record };
}
