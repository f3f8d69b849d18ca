/**
 * Making a new page beside the active one: "New page", a plain copy and an imported Markdown or
 * text file all end here. An existing page of that name is never overwritten.
 */
import { toPagePath, type PagePath } from '../../ipc/paths';
import { vault } from '../../ipc/vault';
import { serializeFrontmatter, slugifyTitle } from '../../state/frontmatter';
import { useStore } from '../../state/store';
import { scopeIsCurrent, type VaultScope } from './menuScope';
import { refreshVaultListing } from './vaultListing';

export const TEXT_PAGE_NAME_TAKEN = 'A page with that name already exists. Choose another name.';

/** The path a page titled `title` gets: the active page's folder, the title's slug and ".md". */
export function newPagePath(activePage: string | null, title: string): PagePath {
  const slash = activePage?.lastIndexOf('/') ?? -1;
  const folder = activePage && slash >= 0 ? activePage.slice(0, slash + 1) : '';
  return toPagePath(`${folder}${slugifyTitle(title)}.md`);
}

/** A fresh page of that title: the title in its header and as its first heading. */
export function blankPageText(title: string): string {
  return serializeFrontmatter({ title }, `# ${title}\n\n`);
}

/**
 * Creates the page titled `title`, with the text `text` makes for its path (a blank page of that
 * title without it), then opens it while the menu is still current and reloads the listing.
 * Resolves with the new page's path.
 */
export async function createPage(
  scope: VaultScope,
  title: string,
  text?: (path: PagePath) => string,
): Promise<PagePath> {
  const { vaultPath } = scope;
  const path = newPagePath(scope.pagePath, title);
  if (await vault.checkPathExists(vaultPath, path)) throw new Error(TEXT_PAGE_NAME_TAKEN);
  await vault.createPageContent(vaultPath, path, text ? text(path) : blankPageText(title));
  const page = await vault.readPage(vaultPath, path);
  if (scopeIsCurrent(scope)) {
    useStore.getState().openFile(path, page.content);
    await refreshVaultListing(vaultPath);
  }
  return path;
}
