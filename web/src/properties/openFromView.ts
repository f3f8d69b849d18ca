/**
 * Actions of the vault views: showing a view, opening a page from one and moving a kanban card
 * (which rewrites the grouped header key through the open page and saves it).
 *
 * Threading: web view main thread; each step re-reads the store after its await.
 */
import type { PagePath } from '../ipc/paths';
import { toPageEntries, vault } from '../ipc/vault';
import { useStore, type ViewMode } from '../state/store';
import { openPageFromDisk, saveOpenPage } from '../workspace/pageTasks';
import { valueForColumn } from './viewModel';

/**
 * Shows `mode` in the files panel. A vault view then reloads the listing it draws from (tree, page
 * list, page metadata), so pages made or changed since the vault opened are counted; each part is
 * stored when it loaded and the vault is still open, and failures are logged.
 */
export async function showVaultView(mode: ViewMode): Promise<void> {
  const store = useStore.getState();
  store.setActivePanel('files');
  store.setViewMode(mode);
  const vaultPath = store.vaultPath;
  if (mode === 'files' || !vaultPath) return;
  const [tree, pages, metadata] = await Promise.allSettled([
    vault.openVault(vaultPath),
    vault.getAllPages(vaultPath),
    vault.getAllPagesMetadata(vaultPath),
  ]);
  const now = useStore.getState();
  if (now.vaultPath !== vaultPath) return;
  if (tree.status === 'fulfilled') now.setTree(tree.value);
  else console.error('Reloading the folder tree failed:', tree.reason);
  if (pages.status === 'fulfilled') now.setAllPageTitles(toPageEntries(pages.value));
  else console.error('Reloading the page list failed:', pages.reason);
  if (metadata.status === 'fulfilled') now.setAllPagesMetadata(metadata.value);
  else console.error('Reloading the page metadata failed:', metadata.reason);
}

/** Returns to the page view and opens `pagePath`; failures are logged. */
export function openFromView(pagePath: PagePath): void {
  const store = useStore.getState();
  const vaultPath = store.vaultPath;
  store.setViewMode('files');
  if (!vaultPath) return;
  openPageFromDisk(vaultPath, pagePath).catch((error: unknown) =>
    console.error('Could not open the page:', error),
  );
}

/**
 * Moves a card into `column`: opens the page when it is not open, sets the group key (empty
 * text for "Uncategorized", which drops the key when the header is written), saves the page
 * and reloads the metadata. Nothing happens without a vault or while read-only. Every failure
 * is logged and stops the move.
 */
export async function moveCard(pagePath: PagePath, groupKey: string, column: string): Promise<void> {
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
