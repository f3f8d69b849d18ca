/**
 * The vault API: one method per vault command, arguments sent under their camelCase keys. Results
 * pass through unchanged, typed as the back end writes them; a failure rejects with an Error
 * holding the back end's text.
 */
import { flushPendingNativeDrafts, probeNativeBundle } from '../documents/richDrafts';
import type {
  AttachmentPreview,
  BacklinkResult,
  GraphReply,
  PageContent,
  PageEntry,
  PageMetadata,
  PropertyRegistry,
  SearchResult,
  VaultNode,
  VaultStats,
} from '../state/types';
import { invoke } from './client';
import type { PagePath, VaultPath } from './paths';

/** A page list as the back end sends it: [title, path] pairs. */
export type PageList = Array<[string, PagePath]>;

/** The page list as the store keeps it. */
export function toPageEntries(list: PageList): PageEntry[] {
  return list.map(([title, path]) => ({ title, path }));
}

export const vault = {
  quitAfterDrafts: () => invoke<null>('quit_after_drafts'),
  openVault: (path: VaultPath) => invoke<VaultNode>('open_vault', { path }),
  readPage: (vaultPath: VaultPath, pagePath: PagePath) =>
    invoke<PageContent>('read_page', { vaultPath, pagePath }),
  writePage: (vaultPath: VaultPath, pagePath: PagePath, content: string) =>
    invoke<null>('write_page', { vaultPath, pagePath, content }),
  createPage: (vaultPath: VaultPath, pagePath: PagePath, title: string) =>
    invoke<null>('create_page', { vaultPath, pagePath, title }),
  createPageContent: (vaultPath: VaultPath, pagePath: PagePath, content: string) =>
    invoke<null>('create_page_content', { vaultPath, pagePath, content }),
  deletePage: (vaultPath: VaultPath, pagePath: PagePath) =>
    invoke<null>('delete_page', { vaultPath, pagePath }),
  /** Moves a page; a page kept in the document journal moves through the journal instead. */
  async renamePage(vaultPath: VaultPath, oldPath: PagePath, newPath: PagePath): Promise<null> {
    if (await probeNativeBundle(vaultPath, oldPath)) {
      throw new Error('This page is a rich document; it can be moved only through its rich editor.');
    }
    return invoke<null>('rename_page', { vaultPath, oldPath, newPath });
  },
  createFolder: (vaultPath: VaultPath, folderPath: string) =>
    invoke<null>('create_folder', { vaultPath, folderPath }),
  deleteFolder: (vaultPath: VaultPath, folderPath: string) =>
    invoke<null>('delete_folder', { vaultPath, folderPath }),
  renameFolder: (vaultPath: VaultPath, oldPath: string, newPath: string) =>
    invoke<null>('rename_folder', { vaultPath, oldPath, newPath }),
  checkPathExists: (vaultPath: VaultPath, path: string) =>
    invoke<boolean>('check_path_exists', { vaultPath, path }),
  writeBinaryFile: (vaultPath: VaultPath, filePath: string, data: number[]) =>
    invoke<null>('write_binary_file', { vaultPath, filePath, data }),
  searchVault: (vaultPath: VaultPath, query: string) =>
    invoke<SearchResult[]>('search_vault', { vaultPath, query }),
  getAllPages: (vaultPath: VaultPath) => invoke<PageList>('get_all_pages', { vaultPath }),
  getPagesWithTag: (vaultPath: VaultPath, tag: string) =>
    invoke<PageList>('get_pages_with_tag', { vaultPath, tag }),
  getVaultStats: (vaultPath: VaultPath) => invoke<VaultStats>('get_vault_stats', { vaultPath }),
  createNewVault: (path: VaultPath) => invoke<null>('create_new_vault', { path }),
  getAllPagesMetadata: (vaultPath: VaultPath) =>
    invoke<PageMetadata[]>('get_all_pages_metadata', { vaultPath }),
  buildPropertyRegistry: (vaultPath: VaultPath) =>
    invoke<PropertyRegistry>('build_property_registry', { vaultPath }),
  countBacklinks: (vaultPath: VaultPath, targetPath: PagePath) =>
    invoke<number>('count_backlinks', { vaultPath, targetPath }),
  openInFinder: (path: string) => invoke<null>('open_in_finder', { path }),
  openExternalUrl: (url: string) => invoke<null>('open_external_url', { url }),
  openAttachment: (vaultPath: VaultPath, attachmentPath: string) =>
    invoke<null>('open_attachment', { vaultPath, attachmentPath }),
  readAttachment: (vaultPath: VaultPath, attachmentPath: string) =>
    invoke<AttachmentPreview>('read_attachment', { vaultPath, attachmentPath }),
  readSettings: (vaultPath: VaultPath) => invoke<string>('read_settings', { vaultPath }),
  writeSettings: (vaultPath: VaultPath, settingsJson: string) =>
    invoke<null>('write_settings', { vaultPath, settingsJson }),
  trashItem: (vaultPath: VaultPath, itemPath: string) => invoke<null>('trash_item', { vaultPath, itemPath }),
  /** Resolves with the renamed vault's new path. */
  renameVault: (vaultPath: VaultPath, newName: string) =>
    invoke<VaultPath>('rename_vault', { vaultPath, newName }),
  getBacklinks: (vaultPath: VaultPath, targetPath: PagePath) =>
    invoke<BacklinkResult[]>('get_backlinks', { vaultPath, targetPath }),
  /**
   * Rewrites links to a renamed page; with its paths and titles, links by path and by title follow
   * too. Resolves with the number of files rewritten.
   */
  updateWikilinks: (
    vaultPath: VaultPath,
    oldName: string,
    newName: string,
    renamed: { oldPath?: PagePath; newPath?: PagePath; oldTitle?: string; newTitle?: string } = {},
  ) => invoke<number>('update_wikilinks', { vaultPath, oldName, newName, ...renamed }),
  listTemplates: (vaultPath: VaultPath) => invoke<string[]>('list_templates', { vaultPath }),
  readTemplate: (vaultPath: VaultPath, name: string) => invoke<string>('read_template', { vaultPath, name }),
  ensureDefaultTemplates: (vaultPath: VaultPath) => invoke<null>('ensure_default_templates', { vaultPath }),
  getFavorites: (vaultPath: VaultPath) => invoke<string[]>('get_favorites', { vaultPath }),
  /** Resolves with true when the page became a favourite, false when it stopped being one. */
  toggleFavorite: (vaultPath: VaultPath, pagePath: PagePath) =>
    invoke<boolean>('toggle_favorite', { vaultPath, pagePath }),
  setFavorites: (vaultPath: VaultPath, favorites: string[]) =>
    invoke<null>('set_favorites', { vaultPath, favorites }),
  getGraphData: (vaultPath: VaultPath) => invoke<GraphReply>('get_graph_data', { vaultPath }),
};

export type VaultApi = typeof vault;

/** Waits for pending rich drafts, then asks the back end to end the application. */
export async function quitSafely(): Promise<void> {
  await flushPendingNativeDrafts();
  await vault.quitAfterDrafts();
}
