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

/** A page list as the back end sends it: [title, path] pairs. */
export type PageList = Array<[string, string]>;

/** The page list as the store keeps it. */
export function toPageEntries(list: PageList): PageEntry[] {
  return list.map(([title, path]) => ({ title, path }));
}

export const vault = {
  quitAfterDrafts: () => invoke<null>('quit_after_drafts'),
  openVault: (path: string) => invoke<VaultNode>('open_vault', { path }),
  readPage: (vaultPath: string, pagePath: string) => invoke<PageContent>('read_page', { vaultPath, pagePath }),
  writePage: (vaultPath: string, pagePath: string, content: string) =>
    invoke<null>('write_page', { vaultPath, pagePath, content }),
  createPage: (vaultPath: string, pagePath: string, title: string) =>
    invoke<null>('create_page', { vaultPath, pagePath, title }),
  createPageContent: (vaultPath: string, pagePath: string, content: string) =>
    invoke<null>('create_page_content', { vaultPath, pagePath, content }),
  deletePage: (vaultPath: string, pagePath: string) => invoke<null>('delete_page', { vaultPath, pagePath }),
  /** Moves a page; a page kept in the document journal moves through the journal instead. */
  async renamePage(vaultPath: string, oldPath: string, newPath: string): Promise<null> {
    if (await probeNativeBundle(vaultPath, oldPath)) {
      throw new Error('This page is a rich document; it can be moved only through its rich editor.');
    }
    return invoke<null>('rename_page', { vaultPath, oldPath, newPath });
  },
  createFolder: (vaultPath: string, folderPath: string) => invoke<null>('create_folder', { vaultPath, folderPath }),
  deleteFolder: (vaultPath: string, folderPath: string) => invoke<null>('delete_folder', { vaultPath, folderPath }),
  renameFolder: (vaultPath: string, oldPath: string, newPath: string) =>
    invoke<null>('rename_folder', { vaultPath, oldPath, newPath }),
  checkPathExists: (vaultPath: string, path: string) => invoke<boolean>('check_path_exists', { vaultPath, path }),
  writeBinaryFile: (vaultPath: string, filePath: string, data: number[]) =>
    invoke<null>('write_binary_file', { vaultPath, filePath, data }),
  searchVault: (vaultPath: string, query: string) => invoke<SearchResult[]>('search_vault', { vaultPath, query }),
  getAllPages: (vaultPath: string) => invoke<PageList>('get_all_pages', { vaultPath }),
  getPagesWithTag: (vaultPath: string, tag: string) => invoke<PageList>('get_pages_with_tag', { vaultPath, tag }),
  getVaultStats: (vaultPath: string) => invoke<VaultStats>('get_vault_stats', { vaultPath }),
  createNewVault: (path: string) => invoke<null>('create_new_vault', { path }),
  getAllPagesMetadata: (vaultPath: string) => invoke<PageMetadata[]>('get_all_pages_metadata', { vaultPath }),
  buildPropertyRegistry: (vaultPath: string) => invoke<PropertyRegistry>('build_property_registry', { vaultPath }),
  countBacklinks: (vaultPath: string, targetPath: string) => invoke<number>('count_backlinks', { vaultPath, targetPath }),
  openInFinder: (path: string) => invoke<null>('open_in_finder', { path }),
  openExternalUrl: (url: string) => invoke<null>('open_external_url', { url }),
  openAttachment: (vaultPath: string, attachmentPath: string) =>
    invoke<null>('open_attachment', { vaultPath, attachmentPath }),
  readAttachment: (vaultPath: string, attachmentPath: string) =>
    invoke<AttachmentPreview>('read_attachment', { vaultPath, attachmentPath }),
  readSettings: (vaultPath: string) => invoke<string>('read_settings', { vaultPath }),
  writeSettings: (vaultPath: string, settingsJson: string) => invoke<null>('write_settings', { vaultPath, settingsJson }),
  trashItem: (vaultPath: string, itemPath: string) => invoke<null>('trash_item', { vaultPath, itemPath }),
  /** Resolves with the renamed vault's new path. */
  renameVault: (vaultPath: string, newName: string) => invoke<string>('rename_vault', { vaultPath, newName }),
  getBacklinks: (vaultPath: string, targetPath: string) => invoke<BacklinkResult[]>('get_backlinks', { vaultPath, targetPath }),
  /**
   * Rewrites links to a renamed page; with its paths and titles, links by path and by title follow
   * too. Resolves with the number of files rewritten.
   */
  updateWikilinks: (
    vaultPath: string,
    oldName: string,
    newName: string,
    renamed: { oldPath?: string; newPath?: string; oldTitle?: string; newTitle?: string } = {},
  ) => invoke<number>('update_wikilinks', { vaultPath, oldName, newName, ...renamed }),
  listTemplates: (vaultPath: string) => invoke<string[]>('list_templates', { vaultPath }),
  readTemplate: (vaultPath: string, name: string) => invoke<string>('read_template', { vaultPath, name }),
  ensureDefaultTemplates: (vaultPath: string) => invoke<null>('ensure_default_templates', { vaultPath }),
  getFavorites: (vaultPath: string) => invoke<string[]>('get_favorites', { vaultPath }),
  /** Resolves with true when the page became a favourite, false when it stopped being one. */
  toggleFavorite: (vaultPath: string, pagePath: string) => invoke<boolean>('toggle_favorite', { vaultPath, pagePath }),
  setFavorites: (vaultPath: string, favorites: string[]) => invoke<null>('set_favorites', { vaultPath, favorites }),
  getGraphData: (vaultPath: string) => invoke<GraphReply>('get_graph_data', { vaultPath }),
};

export type VaultApi = typeof vault;

/** Waits for pending rich drafts, then asks the back end to end the application. */
export async function quitSafely(): Promise<void> {
  await flushPendingNativeDrafts();
  await vault.quitAfterDrafts();
}
