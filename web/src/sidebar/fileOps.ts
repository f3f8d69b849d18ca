/**
 * The file operations of the sidebar: open, create page and folder, rename, duplicate, copy path,
 * reveal in the file manager and delete. Each remembers the vault it began with and stores results
 * only while the store still shows that vault; after every change it reloads what the change
 * touched from the back end.
 *
 * Threading: web view main thread.
 */
import { probeNativeBundle } from '../documents/richDrafts';
import { errorText } from '../ipc/errorText';
import { toPageEntries, vault } from '../ipc/vault';
import { retitlePage, titleFromPath, titleSlug } from '../state/frontmatter';
import { useStore } from '../state/store';
import type { VaultNode } from '../state/types';
import { fileManagerName } from '../ui/keyWords';
import { showToast } from '../ui/toast';
import { openPageFromDisk, runPageTask, saveOpenPage } from '../workspace/pageTasks';
import { TEXT_CONTEXT_CHANGED } from '../workspace/pageTasks';
import { moveTabsUnder } from './moves';
import { baseName, duplicateCandidate, isInside, joinPath, parentOf, stripMd } from './treeModel';
import { toPagePath, type VaultPath } from '../ipc/paths';

export const PREVIEW_FILE_EVENT = 'noteloom:preview-file';
export const ASK_FOLDER_EVENT = 'noteloom:ask-folder';

const sameVault = (vaultPath: VaultPath) => useStore.getState().vaultPath === vaultPath;

async function reloadTree(vaultPath: VaultPath): Promise<void> {
  const tree = await vault.openVault(vaultPath);
  if (sameVault(vaultPath)) useStore.getState().setTree(tree);
}

async function reloadTreeAndPages(vaultPath: VaultPath): Promise<void> {
  const [tree, pages] = await Promise.all([vault.openVault(vaultPath), vault.getAllPages(vaultPath)]);
  if (!sameVault(vaultPath)) return;
  useStore.getState().setTree(tree);
  useStore.getState().setAllPageTitles(toPageEntries(pages));
}

/** Opens a tree or search entry: files under `_assets/` go to the file preview, pages to a tab. */
export async function handleOpenPage(path: string): Promise<void> {
  const vaultPath = useStore.getState().vaultPath;
  if (!vaultPath) {
    console.error('handleOpenPage: no vaultPath set');
    return;
  }
  if (path.startsWith('_assets/')) {
    window.dispatchEvent(new CustomEvent(PREVIEW_FILE_EVENT, { detail: { vaultPath, path } }));
    return;
  }
  try {
    await openPageFromDisk(vaultPath, toPagePath(path));
  } catch (error) {
    console.error('Failed to open', path, error);
    showToast(`Failed to open ${path}: ${errorText(error)}`, 'error');
  }
}

export const TEXT_INVALID_TITLE = 'Invalid title: it needs a letter or a digit to name the page’s file.';
export const TEXT_PAGE_EXISTS = 'A page with that name already exists';

/**
 * Creates a page; resolves to the error line to show, or null once the page is created and opened.
 * A refusal shows the back end's own sentence ("Page already exists", "File name too long"), which
 * tells the user what to change.
 */
export async function createPageFromForm(
  title: string,
  folder: string,
  template: string,
): Promise<string | null> {
  const vaultPath = useStore.getState().vaultPath;
  if (!vaultPath || title.trim() === '') return null;
  // The same slug a retitle gives, so renaming the page to its own title leaves its file in place.
  const fileName = titleSlug(title);
  if (fileName === '') return TEXT_INVALID_TITLE;
  const pagePath = joinPath(folder, `${fileName}.md`);
  try {
    if (template !== '') {
      const text = (await vault.readTemplate(vaultPath, template))
        .replaceAll('{{date}}', new Date().toISOString().slice(0, 10))
        .replaceAll('{{title}}', title.trim());
      if (await vault.checkPathExists(vaultPath, pagePath)) return TEXT_PAGE_EXISTS;
      await vault.writePage(vaultPath, toPagePath(pagePath), text);
    } else {
      await vault.createPage(vaultPath, toPagePath(pagePath), title.trim());
    }
    if (!sameVault(vaultPath)) return null;
    await reloadTreeAndPages(vaultPath);
  } catch (error) {
    return errorText(error);
  }
  await handleOpenPage(pagePath);
  return null;
}

/** Template names for the new-page form; empty when either call fails. */
export async function loadTemplateNames(vaultPath: VaultPath): Promise<string[]> {
  try {
    await vault.ensureDefaultTemplates(vaultPath);
    const list = await vault.listTemplates(vaultPath);
    return list
      .map((entry) => (typeof entry === 'string' ? entry : String((entry as { name?: unknown }).name ?? '')))
      .filter((name) => name !== '');
  } catch {
    return [];
  }
}

export const TEXT_CREATE_FOLDER_FAILED = 'Failed to create folder';

export async function createFolder(parent: string, name: string): Promise<string | null> {
  const vaultPath = useStore.getState().vaultPath;
  if (!vaultPath) return null;
  try {
    await vault.createFolder(vaultPath, joinPath(parent, name));
    await reloadTree(vaultPath);
    return null;
  } catch (error) {
    console.error('Failed to create folder', error);
    return TEXT_CREATE_FOLDER_FAILED;
  }
}

/** Renames a page or folder in place from the rename field's text. */
export async function renameNode(node: VaultNode, text: string): Promise<void> {
  const start = useStore.getState();
  const vaultPath = start.vaultPath;
  if (!vaultPath || start.readOnlyMode) return;
  let name = text.trim();
  if (!node.is_dir) name = name.replace(/\.md$/i, '');
  if (name === '') return;
  const parent = parentOf(node.path);
  const newPath = joinPath(parent, node.is_dir ? name : `${name}.md`);
  if (newPath === node.path) return;
  const oldTitle = start.allPageTitles.find((p) => p.path === node.path)?.title;
  try {
    if (node.is_dir) {
      await vault.renameFolder(vaultPath, node.path, newPath);
      if (!sameVault(vaultPath)) return;
      useStore.getState().updateFilePath(node.path, newPath);
      moveTabsUnder(node.path, newPath);
    } else {
      const [oldPage, newPage] = [toPagePath(node.path), toPagePath(newPath)];
      const rich = await probeNativeBundle(vaultPath, node.path);
      await runPageTask(vaultPath, node.path, async () => {
        const now = useStore.getState();
        if (now.vaultPath !== vaultPath || now.readOnlyMode) throw new Error(TEXT_CONTEXT_CHANGED);
        await vault.renamePage(vaultPath, oldPage, newPage);
        useStore.getState().updateFilePath(node.path, newPage);
      });
      if (!sameVault(vaultPath)) return;
      if (!rich) {
        const title = titleFromPath(newPath);
        if (useStore.getState().openFiles.some((f) => f.path === newPath)) {
          useStore.getState().updateFileTitle(newPath, title);
          if (useStore.getState().openFiles.some((f) => f.path === newPath))
            await saveOpenPage(newPage, vaultPath);
        } else {
          const page = await vault.readPage(vaultPath, newPage);
          await vault.writePage(vaultPath, newPage, retitlePage(page.content, newPath, title));
        }
        try {
          await vault.updateWikilinks(vaultPath, stripMd(baseName(node.path)), stripMd(baseName(newPath)), {
            oldPath: oldPage,
            newPath: newPage,
            oldTitle,
            newTitle: title,
          });
        } catch {
          // Links that keep the old name stay as they are; the rename itself succeeded.
        }
      }
    }
    const [tree, pages, metadata] = await Promise.all([
      vault.openVault(vaultPath),
      vault.getAllPages(vaultPath),
      vault.getAllPagesMetadata(vaultPath),
    ]);
    if (!sameVault(vaultPath)) return;
    const store = useStore.getState();
    store.setTree(tree);
    store.setAllPageTitles(toPageEntries(pages));
    store.setAllPagesMetadata(metadata);
    showToast(`Renamed to "${name}"`, 'success');
  } catch (error) {
    showToast(`Rename failed: ${errorText(error)}`, 'error');
  }
}

export async function duplicatePage(path: string): Promise<void> {
  const vaultPath = useStore.getState().vaultPath;
  if (!vaultPath) return;
  try {
    const page = await vault.readPage(vaultPath, toPagePath(path));
    let attempt = 1;
    let copy = duplicateCandidate(path, attempt);
    while (await vault.checkPathExists(vaultPath, copy)) copy = duplicateCandidate(path, ++attempt);
    await vault.writePage(vaultPath, toPagePath(copy), page.content);
    await reloadTree(vaultPath);
    showToast(`Duplicated as "${baseName(copy)}"`, 'success');
  } catch (error) {
    showToast(`Duplicate failed: ${errorText(error)}`, 'error');
  }
}

export async function copyPath(path: string): Promise<void> {
  try {
    await navigator.clipboard.writeText(path);
    showToast('Path copied to clipboard', 'success');
  } catch {
    showToast('Clipboard copy failed', 'error');
  }
}

export async function revealInFinder(path: string): Promise<void> {
  const vaultPath = useStore.getState().vaultPath;
  if (!vaultPath) return;
  try {
    await vault.openInFinder(`${vaultPath}/${path}`);
  } catch (error) {
    showToast(`Open in ${fileManagerName()} failed: ${errorText(error)}`, 'error');
  }
}

/** Whether the vault's setting sends deleted pages and folders to its trash (the default). */
export function deletesToTrash(): boolean {
  return useStore.getState().settings.files.deleteBehavior !== 'permanent';
}

/**
 * Deletes a page or folder as the vault's setting says: into the vault's trash (`.trash/`, where it
 * can be restored), or for good. Open tabs of what is deleted are saved first and closed only once
 * the back end has moved or deleted it, so a refused delete (a folder that still holds pages, a
 * protected page) leaves the tabs open with their edits on disk.
 */
export async function deleteNode(node: VaultNode): Promise<void> {
  const vaultPath = useStore.getState().vaultPath;
  if (!vaultPath) return;
  const toTrash = deletesToTrash();
  const affected = () => useStore.getState().openFiles.filter((f) => isInside(f.path, node.path));
  try {
    for (const file of affected()) await saveOpenPage(file.path, vaultPath);
    if (toTrash) {
      await runPageTask(vaultPath, node.path, () => vault.trashItem(vaultPath, node.path));
    } else if (node.is_dir) {
      await vault.deleteFolder(vaultPath, node.path);
    } else {
      await runPageTask(vaultPath, node.path, () => vault.deletePage(vaultPath, toPagePath(node.path)));
    }
    if (!sameVault(vaultPath)) return;
    for (const file of affected()) {
      // Edits typed after the save are dropped with the page: marking the record saved keeps the
      // close from writing the deleted page back.
      useStore.getState().markFileSaved(file.path, file.content, vaultPath);
      useStore.getState().closeFile(file.path);
    }
    await reloadTreeAndPages(vaultPath);
    const name = stripMd(node.name);
    showToast(toTrash ? `Moved "${name}" to the trash` : `Deleted "${name}"`, 'success');
  } catch (error) {
    showToast(`Delete failed: ${errorText(error)}`, 'error');
  }
}
