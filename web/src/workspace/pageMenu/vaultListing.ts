/** Reloading what the sidebar and the views list after a page was made, moved or removed. */
import type { VaultPath } from '../../ipc/paths';
import { toPageEntries, vault } from '../../ipc/vault';
import { useStore } from '../../state/store';

/** Reads the tree, the page titles and their metadata at once; stores them while the vault is open. */
export async function refreshVaultListing(vaultPath: VaultPath): Promise<void> {
  const [tree, pages, metadata] = await Promise.all([
    vault.openVault(vaultPath),
    vault.getAllPages(vaultPath),
    vault.getAllPagesMetadata(vaultPath),
  ]);
  const store = useStore.getState();
  if (store.vaultPath !== vaultPath) return;
  store.setTree(tree);
  store.setAllPageTitles(toPageEntries(pages));
  store.setAllPagesMetadata(metadata);
}
