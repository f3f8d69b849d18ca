/**
 * Page actions of the vault views: opening a page and moving a kanban card (which rewrites the
 * grouped header key through the open page and saves it).
 *
 * Threading: web view main thread; each step re-reads the store after its await.
 */
import { vault } from '../ipc/vault';
import { useStore } from '../state/store';
import { openPageFromDisk, saveOpenPage } from '../workspace/pageTasks';
import { valueForColumn } from './viewModel';

/** Returns to the page view and opens `pagePath`; failures are logged. */
export function openFromView(pagePath: string): void {
  const store = useStore.getState();
  const vaultPath = store.vaultPath;
  store.setViewMode('files');
  if (!vaultPath) return;
  openPageFromDisk(vaultPath, pagePath).catch((error: unknown) => console.error('Could not open the page:', error));
}

/**
 * Moves a card into `column`: opens the page when it is not open, sets the group key (empty
 * text for "Uncategorized", which drops the key when the header is written), saves the page
 * and reloads the metadata. Nothing happens without a vault or while read-only. Every failure
 * is logged and stops the move.
 */
export async function moveCard(pagePath: string, groupKey: string, column: string): Promise<void> {
  const start = useStore.getState();
  const vaultPath = start.vaultPath;
  if (!vaultPath || start.readOnlyMode) return;
  try {
    if (!start.openFiles.some((f) => f.path === pagePath)) await openPageFromDisk(vaultPath, pagePath);
    const store = useStore.getState();
    if (store.vaultPath !== vaultPath) return;
    store.setFrontmatterKey(pagePath, groupKey, valueForColumn(column));
    if (!useStore.getState().openFiles.some((f) => f.path === pagePath)) return;
    await saveOpenPage(pagePath, vaultPath);
    const metadata = await vault.getAllPagesMetadata(vaultPath);
    if (useStore.getState().vaultPath === vaultPath) useStore.getState().setAllPagesMetadata(metadata);
  } catch (error) {
    console.error('Moving the card failed:', error);
  }
}
