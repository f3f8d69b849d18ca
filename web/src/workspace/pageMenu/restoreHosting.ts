/**
 * The page file menu's side of the document dialogs: the local checks around a cloud Trash
 * restore, bringing a restored or adopted document into the open vault, and taking in a change
 * the details dialog made to the cloud document. Newer local work always wins: whenever the page
 * changed locally meanwhile, the cloud change stays saved in the cloud and the local text is kept.
 */
import type { DialogOutcome, SavedSource } from '../../documents/documentTransport';
import type { DocumentBundle, TrashPreview } from '../../documents/bundle';
import { bundleBridge, flushPendingNativeDrafts, nativeDraftGeneration } from '../../documents/richDrafts';
import { errorText } from '../../ipc/errorText';
import { toPagePath, type VaultPath } from '../../ipc/paths';
import { vault } from '../../ipc/vault';
import { isModified } from '../../state/openPage';
import { useStore } from '../../state/store';
import { dispatchBundleAdopted } from './adoption';
import { openRecord, scopeIsCurrent, TEXT_MENU_CHANGED, type MenuScope } from './menuScope';
import { refreshVaultListing } from './vaultListing';

export const TEXT_TRASH_SCOPE_CHANGED = 'The Trash account or vault changed.';
export const TEXT_PATH_OCCUPIED =
  'A local page already occupies this path. It was kept; move that page before restoring here.';
export const TEXT_RESTORED_DRAFT_KEPT = 'The cloud document was restored. Your newer local draft was kept.';
export const TEXT_RESTORED_WORK_KEPT = 'Newer local work was kept. Open the restored document when ready.';
export const TEXT_LOCAL_WORK_KEPT = 'Your newer local work was kept.';
export const TEXT_DRAFT_KEPT_BEFORE_ADOPT =
  'Your newer local draft was kept. Review it before loading the saved version.';
export const TEXT_ADOPTED_TEXT_KEPT = 'The saved change is preserved, and newer local text was kept.';

/** What a Trash restore hands back to the host. */
export interface RestoreReceipt {
  plan: TrashPreview;
  result: { document: { id: string; path: string } };
  canApplyLocally: boolean;
  reason?: string;
}

/** What a change from the details dialog hands back to the host. */
export interface DocumentChange {
  ownerId: string;
  savedSource: SavedSource;
  result: { document: { id: string } };
}

/** The menu's Trash: who it is open for, the guards of its restores, and how to close it. */
export interface TrashHost {
  vaultPath: VaultPath;
  trashOwner(): string | null;
  guards: Map<string, () => boolean>;
  closeTrash(): void;
}

/** The key a preview's guard is remembered under. */
export function previewKey(preview: TrashPreview): string {
  return JSON.stringify(preview);
}

function destinationOf(preview: TrashPreview): string {
  return preview.destinationPath ?? preview.document.path;
}

/** The destination's local state: what must stay unchanged for a restore to be shown. */
function localState(vaultPath: VaultPath, path: string): string {
  const file = openRecord(path);
  return JSON.stringify([
    useStore.getState().vaultPath,
    file?.content ?? null,
    file?.originalContent ?? null,
    file ? isModified(file) : false,
    nativeDraftGeneration(vaultPath, path),
  ]);
}

/**
 * Before a cloud restore: refuses a changed account or vault and a destination that exists on
 * disk, then records the destination's local state; the returned guard holds while it stands.
 */
export async function beforeCloudRestore(host: TrashHost, preview: TrashPreview): Promise<() => boolean> {
  const { vaultPath } = host;
  const ownerMatches = () =>
    useStore.getState().vaultPath === vaultPath && preview.document.ownerId === host.trashOwner();
  if (!ownerMatches()) throw new Error(TEXT_TRASH_SCOPE_CHANGED);
  await flushPendingNativeDrafts();
  if (!ownerMatches()) throw new Error(TEXT_TRASH_SCOPE_CHANGED);
  const destination = destinationOf(preview);
  if (await vault.checkPathExists(vaultPath, destination)) throw new Error(TEXT_PATH_OCCUPIED);
  const recorded = localState(vaultPath, destination);
  const guard = () =>
    useStore.getState().vaultPath === vaultPath && localState(vaultPath, destination) === recorded;
  host.guards.set(previewKey(preview), guard);
  return guard;
}

/** Reads the page from disk and shows it as the active page. */
async function openFromDisk(vaultPath: VaultPath, path: string): Promise<void> {
  const pagePath = toPagePath(path);
  const page = await vault.readPage(vaultPath, pagePath);
  if (useStore.getState().vaultPath === vaultPath) useStore.getState().openFile(pagePath, page.content);
}

/** After a cloud restore: opens the restored page unless newer local work would be covered. */
export async function afterCloudRestore(host: TrashHost, receipt: RestoreReceipt): Promise<DialogOutcome> {
  const { vaultPath } = host;
  const guard = host.guards.get(previewKey(receipt.plan));
  if (!receipt.canApplyLocally || !guard?.())
    return { applied: false, reason: receipt.reason ?? TEXT_RESTORED_DRAFT_KEPT };
  await refreshVaultListing(vaultPath);
  if (!guard()) return { applied: false, reason: TEXT_RESTORED_WORK_KEPT };
  const path = toPagePath(receipt.result.document.path);
  const page = await vault.readPage(vaultPath, path);
  if (!guard()) return { applied: false, reason: TEXT_LOCAL_WORK_KEPT };
  useStore.getState().openFile(path, page.content);
  host.closeTrash();
  dispatchBundleAdopted({ vaultPath, path });
  return { applied: true };
}

/** After a restore from the local recovery: shows the restored page while the vault is unchanged. */
export async function afterLocalRestore(host: TrashHost, restored: DocumentBundle): Promise<void> {
  const { vaultPath } = host;
  if (useStore.getState().vaultPath !== vaultPath) return;
  await refreshVaultListing(vaultPath);
  await openFromDisk(vaultPath, restored.path);
  if (useStore.getState().vaultPath !== vaultPath) return;
  host.closeTrash();
  dispatchBundleAdopted({ vaultPath, path: restored.path });
}

/**
 * After the details dialog changed the cloud document: the open page takes the new revision
 * through the journal, but only while it still holds exactly the saved source the change began from.
 */
export async function afterDocumentChange(
  scope: MenuScope & { vaultPath: VaultPath },
  change: DocumentChange,
): Promise<DialogOutcome> {
  try {
    if (!scopeIsCurrent(scope) || scope.pagePath === null)
      return { applied: false, reason: TEXT_MENU_CHANGED };
    const { vaultPath, pagePath } = scope;
    const before = openRecord(pagePath);
    if (!before || isModified(before) || before.content !== change.savedSource.content)
      return { applied: false, reason: TEXT_DRAFT_KEPT_BEFORE_ADOPT };
    await bundleBridge.invoke<DocumentBundle>('document_bundle_adopt', {
      vaultPath,
      expectedActor: change.ownerId,
      path: pagePath,
      documentId: change.result.document.id,
      expectedHash: change.savedSource.content_hash,
    });
    const page = await vault.readPage(vaultPath, pagePath);
    const now = openRecord(pagePath);
    if (!scopeIsCurrent(scope) || !now || isModified(now) || now.content !== before.content)
      return { applied: false, reason: TEXT_ADOPTED_TEXT_KEPT };
    useStore.getState().replaceFileContent(pagePath, page.content);
    dispatchBundleAdopted({ vaultPath, path: pagePath });
    return { applied: true };
  } catch (failure) {
    return { applied: false, reason: errorText(failure) };
  }
}
