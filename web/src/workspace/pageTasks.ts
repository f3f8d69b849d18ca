/**
 * The rules by which open pages are read from the vault, saved and renamed.
 *
 * Every write of an open page goes through its page queue (`runPageTask`), so saves, renames and
 * verifications of one page never overlap; tasks of different pages run independently. Each step
 * re-reads the store after every await (the vault or the page may have changed meanwhile).
 *
 * Threading: web view main thread.
 */
import { flushNativeRichWriter } from '../documents/richDrafts';
import { toPageEntries, vault } from '../ipc/vault';
import { pathForTitle, rewritePage } from '../state/frontmatter';
import { isModified } from '../state/openPage';
import { useStore } from '../state/store';
import type { PageContent } from '../state/types';
import { create } from 'zustand';
import { toPagePath, type PagePath, type VaultPath } from '../ipc/paths';

export const TEXT_OPEN_VAULT_FIRST = 'Open your vault before saving.';
export const TEXT_VAULT_CHANGED = 'The vault changed before this save started.';
export const TEXT_RICH_NOT_JOURNALED = 'The rich document is not durably journaled yet.';
export const TEXT_OPEN_PAGE_BEFORE = 'Open this page before continuing.';
export const TEXT_PAGE_CHANGED = 'The page changed while saving. Save it again before continuing.';
export const TEXT_PAGE_CLOSED = 'Page is no longer open';
export const TEXT_PAGE_CLOSED_AFTER_RENAME = 'Page is no longer open after rename';
export const TEXT_CONTEXT_CHANGED = 'The editing context changed.';
export const TEXT_CHANGED_ON_DISK =
  'This page was changed outside NoteLoom since it was opened. Your edits were not saved: reload the page, or keep your version.';

/** Save status of the active page, shown in the status bar. */
export type SaveStatus = 'saved' | 'modified' | 'saving';

interface SaveStatusState {
  status: SaveStatus;
  setStatus(status: SaveStatus): void;
}

export const useSaveStatus = create<SaveStatusState>()((set) => ({
  status: 'saved',
  setStatus: (status) => set({ status }),
}));

const queues = new Map<string, Promise<unknown>>();

/**
 * Open pages whose file changed on disk while they had unsaved edits: neither text is thrown away
 * until the user chooses (reload the disk text, or keep their own and write it).
 */
interface DiskConflictState {
  /** Keyed by `queueKey(vaultPath, pagePath)`: the text found on disk. */
  conflicts: Record<string, string>;
  set(key: string, diskText: string | null): void;
}

export const useDiskConflicts = create<DiskConflictState>()((set) => ({
  conflicts: {},
  set: (key, diskText) =>
    set((state) => {
      const conflicts = { ...state.conflicts };
      if (diskText === null) delete conflicts[key];
      else conflicts[key] = diskText;
      return { conflicts };
    }),
}));

export function diskConflictKey(vaultPath: VaultPath, pagePath: string): string {
  return queueKey(vaultPath, pagePath);
}

/** The page's text on disk, or null when it cannot be read (gone, or unreadable). */
async function diskText(vaultPath: VaultPath, pagePath: PagePath): Promise<string | null> {
  try {
    return (await vault.readPage(vaultPath, pagePath)).content;
  } catch {
    return null;
  }
}

/**
 * A mounted editor's unreported text. The editor reports its text to the store after a short
 * pause instead of on every keystroke (building a megabyte string per key would stall typing);
 * every reader that must see the latest text asks the editor first.
 */
export interface LiveText {
  /** The editor's text when it has changes not yet reported, else null. */
  pending(): string | null;
  /** Reports pending changes to the store now. */
  flush(): void;
}

const liveTexts = new Map<string, LiveText>();

export function registerLiveText(vaultPath: VaultPath, pagePath: string, live: LiveText): () => void {
  const key = queueKey(vaultPath, pagePath);
  liveTexts.set(key, live);
  return () => {
    if (liveTexts.get(key) === live) liveTexts.delete(key);
  };
}

function flushLiveText(vaultPath: VaultPath, pagePath: string): void {
  liveTexts.get(queueKey(vaultPath, pagePath))?.flush();
}

function queueKey(vaultPath: VaultPath, pagePath: string): string {
  return JSON.stringify([vaultPath, pagePath]);
}

/**
 * Runs `task` after every task queued earlier for the same page has settled (a failure of an
 * earlier task does not stop this one) and returns its result or failure.
 */
export function runPageTask<T>(
  vaultPath: VaultPath,
  pagePath: string,
  task: () => Promise<T> | T,
): Promise<T> {
  const key = queueKey(vaultPath, pagePath);
  const previous = queues.get(key) ?? Promise.resolve();
  const next = previous.then(
    () => task(),
    () => task(),
  );
  queues.set(key, next);
  const release = () => {
    if (queues.get(key) === next) queues.delete(key);
  };
  next.then(release, release);
  return next;
}

/** Number of pages with a queued or running task (tests). */
export function pendingQueueCount(): number {
  return queues.size;
}

export interface SavedPage {
  path: PagePath;
  content: string;
  vaultPath: VaultPath;
}

/**
 * Saves one open page through its queue; null when the page is not open. A modified page whose
 * file changed on disk since it was read is not written (the disk text is kept as a conflict and
 * the save fails with TEXT_CHANGED_ON_DISK), unless `keepMine` says the user chose their version.
 */
export function saveOpenPage(
  pagePath: PagePath,
  vaultPath: VaultPath | null = useStore.getState().vaultPath,
  keepMine = false,
): Promise<SavedPage | null> {
  if (!vaultPath) return Promise.reject(new Error(TEXT_OPEN_VAULT_FIRST));
  return runPageTask(vaultPath, pagePath, async () => {
    if (useStore.getState().vaultPath !== vaultPath) throw new Error(TEXT_VAULT_CHANGED);
    flushLiveText(vaultPath, pagePath);
    const store = useStore.getState();
    const file = store.openFiles.find((f) => f.path === pagePath);
    if (!file) return null;
    if (file.richDocument) {
      await flushNativeRichWriter(vaultPath, pagePath);
      const after = useStore.getState().openFiles.find((f) => f.path === pagePath);
      if (!after || isModified(after)) throw new Error(TEXT_RICH_NOT_JOURNALED);
      return { path: pagePath, content: after.content, vaultPath };
    }
    const content = file.content;
    if (isModified(file)) {
      if (!keepMine) {
        const onDisk = await diskText(vaultPath, pagePath);
        if (onDisk !== null && onDisk !== file.originalContent) {
          useDiskConflicts.getState().set(queueKey(vaultPath, pagePath), onDisk);
          throw new Error(TEXT_CHANGED_ON_DISK);
        }
      }
      await vault.writePage(vaultPath, pagePath, content);
      useDiskConflicts.getState().set(queueKey(vaultPath, pagePath), null);
      useStore.getState().markFileSaved(pagePath, content, vaultPath);
    }
    return { path: pagePath, content, vaultPath };
  });
}

/** Saves, then proves that disk and editor agree. */
export async function saveAndVerifyPage(
  pagePath: PagePath,
  vaultPath: VaultPath | null = useStore.getState().vaultPath,
): Promise<SavedPage> {
  const saved = await saveOpenPage(pagePath, vaultPath);
  if (!saved) throw new Error(TEXT_OPEN_PAGE_BEFORE);
  const agrees = () => {
    const store = useStore.getState();
    const file = store.openFiles.find((f) => f.path === pagePath);
    return (
      store.vaultPath === saved.vaultPath && !!file && !isModified(file) && file.content === saved.content
    );
  };
  if (!agrees()) throw new Error(TEXT_PAGE_CHANGED);
  const disk = await vault.readPage(saved.vaultPath, pagePath);
  if (!agrees() || disk.content !== saved.content) throw new Error(TEXT_PAGE_CHANGED);
  return saved;
}

/**
 * A workspace save: the status shows "saving" while the page is the active page of the vault,
 * then "saved" or "modified" by its flag; a failure leaves "modified" and is passed on.
 */
export async function workspaceSave(pagePath: PagePath, vaultPath: VaultPath): Promise<SavedPage | null> {
  const stillActive = () => {
    const store = useStore.getState();
    return store.vaultPath === vaultPath && store.activeFilePath === pagePath;
  };
  const statusFromFlag = () => {
    if (!stillActive()) return;
    const file = useStore.getState().openFiles.find((f) => f.path === pagePath);
    useSaveStatus.getState().setStatus(file && isModified(file) ? 'modified' : 'saved');
  };
  if (stillActive()) useSaveStatus.getState().setStatus('saving');
  try {
    const saved = await saveOpenPage(pagePath, vaultPath);
    statusFromFlag();
    return saved;
  } catch (error) {
    if (stillActive()) useSaveStatus.getState().setStatus('modified');
    throw error;
  }
}

function fileStem(path: string): string {
  const name = path.split('/').pop() ?? '';
  return name.replace(/\.md$/i, '');
}

/**
 * Opens a page as a tab and fills it from disk. A page already open with unsaved edits is only
 * activated. A failed read closes a still-empty tab and passes the failure on.
 */
export async function openPageFromDisk(
  vaultPath: VaultPath,
  pagePath: PagePath,
  title?: string | null,
  skipHistory = false,
): Promise<PageContent> {
  if (useStore.getState().vaultPath === vaultPath) flushLiveText(vaultPath, pagePath);
  const before = useStore.getState().openFiles.find((f) => f.path === pagePath);
  const keepEdits = !!before && isModified(before);
  useStore.getState().openFilePending(pagePath, title ?? (fileStem(pagePath) || 'Untitled'), skipHistory);
  let page: PageContent;
  try {
    // A save of this page still queued (e.g. the flush of a just-closed tab) lands first.
    await queues.get(queueKey(vaultPath, pagePath))?.catch(() => {});
    page = await vault.readPage(vaultPath, pagePath);
  } catch (error) {
    const store = useStore.getState();
    const record = store.openFiles.find((f) => f.path === pagePath);
    if (store.vaultPath === vaultPath && record && record.content === '' && record.originalContent === '') {
      store.closeFile(pagePath);
    }
    throw error;
  }
  const store = useStore.getState();
  if (store.vaultPath === vaultPath && !keepEdits && store.openFiles.some((f) => f.path === pagePath)) {
    store.replaceFileContent(pagePath, page.content);
  }
  return page;
}

/**
 * Brings open pages in line with their files after the vault may have changed under them (a vault
 * refresh, or the window regaining focus after another program wrote): a clean page takes the
 * disk text, or closes when its file can no longer be read; a modified page whose file changed
 * keeps its edits and records the conflict.
 */
export async function refreshOpenPagesFromDisk(vaultPath: VaultPath): Promise<void> {
  for (const file of useStore.getState().openFiles) flushLiveText(vaultPath, file.path);
  await Promise.all(
    useStore.getState().openFiles.map((file) =>
      runPageTask(vaultPath, file.path, async () => {
        if (file.richDocument) return;
        const onDisk = await diskText(vaultPath, file.path);
        const store = useStore.getState();
        const now = store.openFiles.find((f) => f.path === file.path);
        if (store.vaultPath !== vaultPath || !now) return;
        if (onDisk === null) {
          if (!isModified(now)) store.closeFile(file.path);
          return;
        }
        if (onDisk === now.originalContent) return;
        if (isModified(now)) useDiskConflicts.getState().set(queueKey(vaultPath, file.path), onDisk);
        else store.replaceFileContent(file.path, onDisk);
      }).catch((error: unknown) => console.error('Checking an open page against its file failed:', error)),
    ),
  );
}

/** Ends a conflict by taking the disk text; the edits made here are dropped. */
export function reloadFromDisk(vaultPath: VaultPath, pagePath: PagePath): Promise<void> {
  return runPageTask(vaultPath, pagePath, async () => {
    const page = await vault.readPage(vaultPath, pagePath);
    const store = useStore.getState();
    if (store.vaultPath !== vaultPath || !store.openFiles.some((f) => f.path === pagePath)) return;
    store.replaceFileContent(pagePath, page.content);
    useDiskConflicts.getState().set(queueKey(vaultPath, pagePath), null);
  });
}

/** Ends a conflict by writing the text edited here over the file's new text. */
export async function keepMyVersion(vaultPath: VaultPath, pagePath: PagePath): Promise<void> {
  await saveOpenPage(pagePath, vaultPath, true);
  useDiskConflicts.getState().set(queueKey(vaultPath, pagePath), null);
}

/** Moves through the page history; the page reached opens without a new history entry. */
export async function navigateHistory(direction: 'back' | 'forward'): Promise<void> {
  const store = useStore.getState();
  const vaultPath = store.vaultPath;
  const path = direction === 'back' ? store.navigateBack() : store.navigateForward();
  if (!path || !vaultPath) return;
  if (useStore.getState().openFiles.some((f) => f.path === path)) {
    useStore.getState().setActiveFile(path, true);
    return;
  }
  try {
    await openPageFromDisk(vaultPath, path, null, true);
  } catch (error) {
    console.error('Could not open the page from history:', error);
  }
}

/** The title as the rename applies it: trimmed, runs of white space collapsed. */
export function cleanTitle(title: string): string {
  return title.trim().replace(/\s+/g, ' ');
}

export interface TitleRenameHooks {
  /** Clears the typing and header timers. */
  clearTimers(): void;
}

/**
 * Renames the active page by its title: header title and first heading change, the file moves to
 * the title's slug when that differs, and wikilinks to the old name are rewritten. Failures are
 * logged and leave the status "modified".
 */
export async function renameByTitle(
  newTitle: string,
  expected: { vaultPath: VaultPath; pagePath: PagePath },
  hooks: TitleRenameHooks,
): Promise<void> {
  const start = useStore.getState();
  if (
    !start.activeFilePath ||
    start.vaultPath !== expected.vaultPath ||
    start.readOnlyMode ||
    start.activeFilePath !== expected.pagePath
  ) {
    return;
  }
  const vaultPath = expected.vaultPath;
  const oldPath = expected.pagePath;
  const file = start.openFiles.find((f) => f.path === oldPath);
  const title = cleanTitle(newTitle);
  if (!file || title === '') return;
  const newPath = toPagePath(pathForTitle(oldPath, title));
  if (title === file.title && newPath === oldPath) return;
  hooks.clearTimers();
  useStore.getState().updateFileTitle(oldPath, title);
  useSaveStatus.getState().setStatus('saving');
  try {
    if (!useStore.getState().openFiles.some((f) => f.path === oldPath)) throw new Error(TEXT_PAGE_CLOSED);
    if (newPath !== oldPath) {
      await runPageTask(vaultPath, oldPath, async () => {
        const now = useStore.getState();
        if (now.vaultPath !== vaultPath || now.readOnlyMode) throw new Error(TEXT_CONTEXT_CHANGED);
        await vault.renamePage(vaultPath, oldPath, newPath);
        useStore.getState().updateFilePath(oldPath, newPath);
      });
      const oldName = fileStem(oldPath);
      const newName = fileStem(newPath);
      if (oldName !== newName) {
        try {
          await vault.updateWikilinks(vaultPath, oldName, newName, {
            oldPath,
            newPath,
            oldTitle: file.title,
            newTitle: title,
          });
        } catch (error) {
          console.warn('Wikilink rewrite after rename failed:', error);
        }
      }
    }
    if (!useStore.getState().openFiles.some((f) => f.path === newPath))
      throw new Error(TEXT_PAGE_CLOSED_AFTER_RENAME);
    await workspaceSave(newPath, vaultPath);
    const [tree, pages, metadata] = await Promise.all([
      vault.openVault(vaultPath),
      vault.getAllPages(vaultPath),
      vault.getAllPagesMetadata(vaultPath),
    ]);
    const store = useStore.getState();
    if (store.vaultPath === vaultPath) {
      store.setTree(tree);
      store.setAllPageTitles(toPageEntries(pages));
      store.setAllPagesMetadata(metadata);
    }
    const after = useStore.getState().openFiles.find((f) => f.path === newPath);
    useSaveStatus.getState().setStatus(after && isModified(after) ? 'modified' : 'saved');
  } catch (error) {
    console.error('Rename by title failed:', error);
    useSaveStatus.getState().setStatus('modified');
  }
}

/**
 * Keeps edits from being lost when their page leaves the workspace before its autosave ran: a
 * modified page that is closed (by any path: its tab, the shell's close items, close all) is
 * written through its page queue with the text it had when it closed, and when another vault is
 * opened every modified page is first written to the vault it belongs to and the tabs end.
 * Returns the unsubscribe action.
 */
export function startCloseFlush(): () => void {
  let endingTabs = false;
  return useStore.subscribe((next, prev) => {
    // The tabs being ended below belong to the previous vault; they were flushed already.
    if (!prev.vaultPath || endingTabs) return;
    const vaultPath = prev.vaultPath;
    const vaultChanged = next.vaultPath !== prev.vaultPath;
    const stillOpen = new Set(vaultChanged ? [] : next.openFiles.map((f) => f.path));
    const prevPaths = new Set(prev.openFiles.map((f) => f.path));
    // A record that moved to a new path (rename) keeps its text; it was not closed.
    const moved = (content: string) =>
      !vaultChanged && next.openFiles.some((f) => !prevPaths.has(f.path) && f.content === content);
    for (const file of prev.openFiles) {
      if (stillOpen.has(file.path) || file.richDocument || moved(file.content)) continue;
      const live = liveTexts.get(queueKey(vaultPath, file.path))?.pending() ?? null;
      if (!isModified(file) && live === null) continue;
      const content = live === null ? file.content : rewritePage(file.content, file.frontmatter, live);
      runPageTask(vaultPath, file.path, () => vault.writePage(vaultPath, file.path, content)).catch(
        (error: unknown) => console.error(`Saving ${file.path} after it was closed failed:`, error),
      );
    }
    if (vaultChanged && next.openFiles.length > 0) {
      endingTabs = true;
      try {
        useStore.getState().closeAllFiles();
      } finally {
        endingTabs = false;
      }
    }
  });
}
