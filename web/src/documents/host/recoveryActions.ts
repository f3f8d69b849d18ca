/**
 * The attention bar's ways out of a conflict: keeping the whole record and the editor's recovery
 * data in a file the user picks, and replacing the page with the cloud version after the journal
 * archived the local one.
 */
import { saveDialog, writeTextFile } from '../../ipc/shell';
import { toPagePath, toVaultPath } from '../../ipc/paths';
import { vault } from '../../ipc/vault';
import { hashMarkdown } from '../../rich';
import type { DocumentBundle, DocumentScope } from '../bundle';
import { bundleBridge } from '../richDrafts';
import { RECOVERY_FILE_NAME, RECOVERY_FILTER_NAME } from './hostTexts';

/** The recovery file's text: the record and the recovery data, indented by two spaces. */
export function recoveryBundleText(record: DocumentBundle, recovery: unknown): string {
  return JSON.stringify({ bundle: record, recovery: recovery ?? null }, null, 2);
}

/** Asks where to save the recovery file and writes it; false when the user cancelled. */
export async function saveRecoveryBundle(record: DocumentBundle, recovery: unknown): Promise<boolean> {
  const target = await saveDialog({
    defaultPath: RECOVERY_FILE_NAME,
    filters: [{ name: RECOVERY_FILTER_NAME, extensions: ['json'] }],
  });
  if (target === null) return false;
  await writeTextFile(target, recoveryBundleText(record, recovery));
  return true;
}

/**
 * Has the journal archive the local page and put the cloud version in its place; null when the
 * page stopped being current before the journal was asked. The page's text on disk is hashed, so
 * the journal refuses when the file changed after it was read here.
 */
export async function recoverCloudVersion(
  scope: DocumentScope,
  record: DocumentBundle,
  stillCurrent: () => boolean,
): Promise<DocumentBundle | null> {
  const disk = await vault.readPage(toVaultPath(scope.vaultPath), toPagePath(scope.path));
  const expectedDiskHash = await hashMarkdown(disk.content);
  if (!stillCurrent()) return null;
  return bundleBridge.invoke<DocumentBundle>('document_bundle_recover', {
    vaultPath: scope.vaultPath,
    expectedActor: scope.actorId,
    path: scope.path,
    expectedVersion: record.version,
    expectedDiskHash,
  });
}
