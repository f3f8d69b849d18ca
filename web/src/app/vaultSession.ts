/**
 * Opening, loading and refreshing the open vault in the central store: the shell's vault opening
 * (`openVaultInShell`), the loads that follow every change of the open vault, and the refresh
 * after background sync changed files.
 *
 * Threading: web view main thread. Every step re-checks after its await that the same vault is
 * still open; results for another vault are dropped.
 */
import { draftNotSavedText } from '../account/sync/draftNotSaved';
import { writeLastVaultPath } from '../ipc/account';
import { toPagePath, type VaultPath } from '../ipc/paths';
import { toPageEntries, vault } from '../ipc/vault';
import { flushPendingNativeDrafts } from '../documents/richDrafts';
import { invalidateGraphData, loadGraphData } from '../graph/graphData';
import { settingsLoadedFor } from '../settings/persistence';
import { applyAccentColor, applyZoom, mergeSettings, storedSettingsObject } from '../state/settings';
import { useStore } from '../state/store';
import type { VaultNode } from '../state/types';
import { refreshOpenPagesFromDisk } from '../workspace/pageTasks';

/** Window event dispatched after every vault refresh. */
export const VAULT_REFRESHED_EVENT = 'noteloom:vault-refreshed';

/** The vault folder's last path segment, or "Vault". */
export function vaultFolderName(vaultPath: string): string {
  const segments = vaultPath.split(/[\\/]/).filter((s) => s !== '');
  return segments[segments.length - 1] ?? 'Vault';
}

const WELCOME_FOLDER = 'Welcome';
const WELCOME_PAGE = toPagePath('Welcome/welcome.md');

function hasWelcomePage(tree: VaultNode): boolean {
  const folder = tree.children.find((node) => node.is_dir && node.path === WELCOME_FOLDER);
  return !!folder && folder.children.some((node) => !node.is_dir && node.path === WELCOME_PAGE);
}

/**
 * Opens `path` as the vault: waits for pending rich drafts, opens the folder tree, resets the
 * page list, remembers the vault and loads its page list in the background. With
 * `allowWelcomePage` and no page open, the seeded Welcome page is opened.
 */
export async function openVaultInShell(path: VaultPath, allowWelcomePage = false): Promise<void> {
  // A draft that cannot be saved keeps the current vault open, with its text still in the editor.
  await flushPendingNativeDrafts().catch((reason: unknown) => {
    throw new Error(draftNotSavedText(reason));
  });
  const tree = await vault.openVault(path);
  const store = useStore.getState();
  store.setVaultPath(path);
  store.setTree(tree);
  store.setAllPageTitles([]);
  writeLastVaultPath(path).catch(() => {});

  vault
    .getAllPages(path)
    .then((list) => {
      if (useStore.getState().vaultPath === path) useStore.getState().setAllPageTitles(toPageEntries(list));
    })
    .catch((error: unknown) => {
      console.error('getAllPages failed:', error);
      if (useStore.getState().vaultPath === path) useStore.getState().setAllPageTitles([]);
    });

  if (allowWelcomePage && useStore.getState().openFiles.length === 0 && hasWelcomePage(tree)) {
    try {
      const page = await vault.readPage(path, WELCOME_PAGE);
      const now = useStore.getState();
      if (now.vaultPath === path && now.openFiles.length === 0) now.openFile(WELCOME_PAGE, page.content);
    } catch (error) {
      console.error('Could not open the Welcome page:', error);
    }
  }
}

/**
 * The loads that follow a change of the open vault, each on its own: property registry, page
 * metadata, favourites and settings (merged over the defaults, with accent and zoom applied).
 */
export function loadVaultSideData(vaultPath: VaultPath): void {
  const current = () => useStore.getState().vaultPath === vaultPath;
  vault
    .buildPropertyRegistry(vaultPath)
    .then((registry) => current() && useStore.getState().setPropertyRegistry(registry))
    .catch((error: unknown) => console.error('buildPropertyRegistry failed:', error));
  vault
    .getAllPagesMetadata(vaultPath)
    .then((list) => current() && useStore.getState().setAllPagesMetadata(list))
    .catch((error: unknown) => console.error('getAllPagesMetadata failed:', error));
  vault
    .getFavorites(vaultPath)
    .then((list) => current() && useStore.getState().setFavorites(list))
    .catch(() => current() && useStore.getState().setFavorites([]));
  vault
    .readSettings(vaultPath)
    .then((text) => {
      if (!current()) return;
      const stored = storedSettingsObject(text);
      const settings = mergeSettings(stored ?? {});
      if (settings.general.vaultName === '') settings.general.vaultName = vaultFolderName(vaultPath);
      useStore.getState().setSettings(settings);
      settingsLoadedFor(vaultPath, stored);
      applyAccentColor(settings.appearance.accentColor);
      applyZoom(settings.appearance.zoomLevel);
    })
    .catch((error: unknown) => console.error('readSettings failed:', error));
}

/**
 * Reloads what background sync may have changed: tree, page list, property registry, metadata and
 * favourites together (each applied when it succeeded), and every open page without unsaved edits
 * (a page that cannot be read any more is closed). The cached graph is dropped first and a fresh
 * one requested (not awaited) before "noteloom:vault-refreshed" is dispatched at the end, so that
 * the graph view and the health strip reloading on that event join that request.
 */
export async function refreshVault(vaultPath: VaultPath): Promise<void> {
  const current = () => useStore.getState().vaultPath === vaultPath;
  invalidateGraphData(vaultPath);
  const loads = (async () => {
    const [tree, pages, registry, metadata, favorites] = await Promise.allSettled([
      vault.openVault(vaultPath),
      vault.getAllPages(vaultPath),
      vault.buildPropertyRegistry(vaultPath),
      vault.getAllPagesMetadata(vaultPath),
      vault.getFavorites(vaultPath),
    ]);
    if (!current()) return;
    const store = useStore.getState();
    if (tree.status === 'fulfilled') store.setTree(tree.value);
    else console.error('sync refresh openVault failed:', tree.reason);
    if (pages.status === 'fulfilled') store.setAllPageTitles(toPageEntries(pages.value));
    else console.error('sync refresh getAllPages failed:', pages.reason);
    if (registry.status === 'fulfilled') store.setPropertyRegistry(registry.value);
    else console.error('sync refresh buildPropertyRegistry failed:', registry.reason);
    if (metadata.status === 'fulfilled') store.setAllPagesMetadata(metadata.value);
    else console.error('sync refresh getAllPagesMetadata failed:', metadata.reason);
    if (favorites.status === 'fulfilled') store.setFavorites(favorites.value);
  })();
  // The page workspace re-reads the open pages: clean ones take the new text, edited ones whose
  // file changed keep both texts (the editor's latest text is collected first, so nothing typed a
  // moment ago is taken for clean).
  const pages = refreshOpenPagesFromDisk(vaultPath);
  await Promise.all([loads, pages]);
  loadGraphData(vaultPath, true).catch((error: unknown) =>
    console.error('sync refresh getGraphData failed:', error),
  );
  window.dispatchEvent(new Event(VAULT_REFRESHED_EVENT));
}

/** Opening a page as a tab belongs to the page workspace; the frame's palette uses it from here. */
export { openPageFromDisk } from '../workspace/pageTasks';
