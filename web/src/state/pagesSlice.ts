/**
 * The store's slice for the open pages (the tabs): each page's record with its unsaved text, the
 * active page, and the edits of text, header and title. Opening a page also shows it (files panel,
 * files view) and records the visit; a rename follows the page through the page list, favourites
 * and selection.
 */
import type { StateCreator } from 'zustand';

import {
  normalizeTitle,
  parseFrontmatter,
  rewritePage,
  setFirstHeading,
  titleByNameRule,
  titleFromPath,
  todayUtc,
  type HeaderObject,
  type HeaderValue,
} from './frontmatter';
import { historyWith, type HistoryState } from './historySlice';
import type { OpenFile } from './openPage';
import type { PanelsState } from './panelsSlice';
import type { SelectionState } from './selectionSlice';
import type { VaultState } from './vaultSlice';
import type { ViewsState } from './viewsSlice';
import { toPagePath, type PagePath } from '../ipc/paths';

export interface PagesState {
  openFiles: OpenFile[];
  activeFilePath: PagePath | null;
}

export interface PagesActions {
  openFile(path: PagePath, content: string, skipHistory?: boolean): void;
  openFilePending(path: PagePath, title?: string | null, skipHistory?: boolean): void;
  closeFile(path: string): void;
  closeAllFiles(): void;
  setActiveFile(path: PagePath | null, skipHistory?: boolean): void;
  updateFileBody(path: string, body: string): void;
  updateFileTitle(path: string, title: string): void;
  replaceFileContent(path: string, content: string): void;
  markFileSaved(path: string, savedContent: string, vaultPath: string | null): void;
  /** The rich-document client took the page over: from now on only its text reaches the page. */
  markFileRich(path: string): void;
  /**
   * A rich page's new full text, from its editor: the page counts as modified until a save of this
   * text is confirmed (`markFileSaved`). The rich path; `editFile` refuses rich pages.
   */
  applyRichContent(path: string, content: string): void;
  getFullContent(path: string): string;
  /**
   * A page or folder of the tree moved; the records of a moved page follow it. Only a page's path
   * can match an open page, so `newPath` is made a page path only where one does.
   */
  updateFilePath(oldPath: string, newPath: string): void;
  setFrontmatterKey(path: string, key: string, value: HeaderValue): void;
  removeFrontmatterKey(path: string, key: string): void;
}

export type PagesSlice = PagesState & PagesActions;

/** The parts of the other slices that opening, editing and renaming a page read or change. */
type PagesReach = PagesState &
  HistoryState &
  Pick<PanelsState, 'activePanel' | 'readOnlyMode'> &
  Pick<ViewsState, 'viewMode'> &
  Pick<VaultState, 'vaultPath' | 'allPageTitles' | 'allPagesMetadata' | 'favorites'> &
  Pick<SelectionState, 'selectedPaths' | 'lastSelectedPath'>;

export function initialPages(): PagesState {
  return { openFiles: [], activeFilePath: null };
}

function stemOf(fileName: string): string {
  const stem = fileName.replace(/\.md$/i, '');
  return stem === '' ? 'Untitled' : stem;
}

function lastSegment(path: string): string {
  const parts = path.split('/');
  return parts[parts.length - 1] ?? '';
}

/** The text fields of a record whose text is `content`, as read from disk. */
function readText(content: string): Pick<OpenFile, 'content' | 'originalContent' | 'frontmatter' | 'body'> {
  const parsed = parseFrontmatter(content);
  return { content, originalContent: content, frontmatter: parsed.frontmatter, body: parsed.body };
}

function withHeader(file: OpenFile, header: HeaderObject, body: string = file.body): OpenFile {
  return { ...file, frontmatter: header, body, content: rewritePage(file.content, header, body) };
}

export const createPagesSlice: StateCreator<PagesSlice & PagesReach, [], [], PagesSlice> = (set, get) => {
  /** Applies `change` to the open record of `path`, unless reading mode or a rich page refuses it. */
  const editFile = (path: string, change: (file: OpenFile) => Partial<PagesReach> | OpenFile | null) => {
    const state = get();
    if (state.readOnlyMode) return;
    const file = state.openFiles.find((f) => f.path === path);
    if (!file || file.richDocument) return;
    const next = change(file);
    if (!next) return;
    if ('path' in next && 'content' in next) {
      set({ openFiles: state.openFiles.map((f) => (f.path === path ? (next as OpenFile) : f)) });
    } else {
      set(next as Partial<PagesReach>);
    }
  };

  /** The page list and metadata entries of `path` take a new title. */
  const retitleEntries = (state: PagesReach, path: string, title: string): Partial<PagesReach> => ({
    allPageTitles: state.allPageTitles.map((entry) => (entry.path === path ? { ...entry, title } : entry)),
    allPagesMetadata: state.allPagesMetadata.map((meta) =>
      meta.path === path ? { ...meta, properties: { ...meta.properties, title } } : meta,
    ),
  });

  const activate = (
    state: PagesReach,
    path: PagePath,
    skipHistory: boolean | undefined,
  ): Partial<PagesReach> => ({
    activeFilePath: path,
    activePanel: 'files',
    viewMode: 'files',
    ...(skipHistory ? {} : historyWith(state, path)),
  });

  /** Opens the page `record` makes, or shows the page when it is open already (its unsaved text is kept). */
  const open = (path: PagePath, record: () => OpenFile, skipHistory: boolean | undefined) => {
    const state = get();
    if (state.openFiles.some((f) => f.path === path)) {
      set(activate(state, path, skipHistory));
      return;
    }
    set({ openFiles: [...state.openFiles, record()], ...activate(state, path, skipHistory) });
  };

  return {
    ...initialPages(),

    openFile(path, content, skipHistory) {
      open(
        path,
        () => {
          const text = readText(content);
          return { path, title: titleByNameRule(text.frontmatter, path), ...text, richDocument: false };
        },
        skipHistory,
      );
    },

    openFilePending(path, title, skipHistory) {
      open(
        path,
        () => ({ path, title: title || titleByNameRule(null, path), ...readText(''), richDocument: false }),
        skipHistory,
      );
    },

    closeFile(path) {
      const state = get();
      const index = state.openFiles.findIndex((f) => f.path === path);
      if (index < 0) return;
      const openFiles = state.openFiles.filter((f) => f.path !== path);
      let activeFilePath = state.activeFilePath;
      if (state.activeFilePath === path) {
        activeFilePath = (openFiles[index] ?? openFiles[openFiles.length - 1])?.path ?? null;
      }
      set({ openFiles, activeFilePath });
    },

    closeAllFiles: () => set({ openFiles: [], activeFilePath: null }),

    setActiveFile(path, skipHistory) {
      if (path === null) {
        set({ activeFilePath: null });
        return;
      }
      set(activate(get(), path, skipHistory));
    },

    updateFileBody(path, body) {
      editFile(path, (file) => ({
        ...file,
        body,
        content: rewritePage(file.content, file.frontmatter, body),
      }));
    },

    updateFileTitle(path, title) {
      editFile(path, (file) => {
        const normalized = normalizeTitle(title, path);
        const header: HeaderObject = { ...(file.frontmatter ?? {}), title: normalized, updated: todayUtc() };
        const next = {
          ...withHeader(file, header, setFirstHeading(file.body, normalized)),
          title: normalized,
        };
        const state = get();
        return {
          openFiles: state.openFiles.map((f) => (f.path === path ? next : f)),
          ...retitleEntries(state, path, normalized),
        };
      });
    },

    replaceFileContent(path, content) {
      const state = get();
      const text = readText(content);
      const title = titleByNameRule(text.frontmatter, path);
      set({ openFiles: state.openFiles.map((f) => (f.path === path ? { ...f, title, ...text } : f)) });
    },

    markFileSaved(path, savedContent, vaultPath) {
      const state = get();
      if (vaultPath !== state.vaultPath) return;
      // A rich page is marked saved after every staged keystroke: an unchanged record notifies no one.
      if (!state.openFiles.some((f) => f.path === path && f.originalContent !== savedContent)) return;
      set({
        openFiles: state.openFiles.map((f) =>
          f.path === path ? { ...f, originalContent: savedContent } : f,
        ),
      });
    },

    markFileRich(path) {
      const state = get();
      set({ openFiles: state.openFiles.map((f) => (f.path === path ? { ...f, richDocument: true } : f)) });
    },

    applyRichContent(path, content) {
      const state = get();
      const file = state.openFiles.find((f) => f.path === path);
      if (!file || (file.content === content && file.richDocument)) return;
      const parsed = parseFrontmatter(content);
      // The rich editor sends the whole text on every keystroke; a header whose text is unchanged
      // keeps its object, so what follows the header (its panel, its delayed save) sees no edit.
      const before = parseFrontmatter(file.content);
      const sameHeader =
        before.raw === parsed.raw && (before.frontmatter === null) === (parsed.frontmatter === null);
      const frontmatter = sameHeader ? file.frontmatter : parsed.frontmatter;
      const next = { ...file, content, frontmatter, body: parsed.body, richDocument: true };
      set({ openFiles: state.openFiles.map((f) => (f === file ? next : f)) });
    },

    getFullContent: (path) => get().openFiles.find((f) => f.path === path)?.content ?? '',

    updateFilePath(oldPath, newPath) {
      const state = get();
      const oldStem = stemOf(lastSegment(oldPath));
      const newStem = stemOf(lastSegment(newPath));
      const record = state.openFiles.find((f) => f.path === oldPath);
      const follows = (title: string) => title === oldStem || title === titleFromPath(oldPath);
      const retitle =
        !!record &&
        (record.frontmatter?.title === undefined || record.frontmatter.title === '') &&
        follows(record.title);
      const movePath = (path: string) => (path === oldPath ? newPath : path);
      set({
        openFiles: state.openFiles.map((f) =>
          f.path === oldPath ? { ...f, path: toPagePath(newPath), title: retitle ? newStem : f.title } : f,
        ),
        activeFilePath: state.activeFilePath === oldPath ? toPagePath(newPath) : state.activeFilePath,
        allPageTitles: state.allPageTitles.map((entry) =>
          entry.path === oldPath
            ? {
                path: toPagePath(newPath),
                title: retitle && record && entry.title === record.title ? newStem : entry.title,
              }
            : entry,
        ),
        allPagesMetadata: state.allPagesMetadata.map((meta) =>
          meta.path === oldPath
            ? { ...meta, path: toPagePath(newPath), file_name: lastSegment(newPath) }
            : meta,
        ),
        favorites: state.favorites.map(movePath),
        selectedPaths: new Set([...state.selectedPaths].map(movePath)),
        lastSelectedPath: state.lastSelectedPath === oldPath ? newPath : state.lastSelectedPath,
      });
    },

    setFrontmatterKey(path, key, value) {
      editFile(path, (file) => {
        const state = get();
        if (key === 'title' && typeof value === 'string') {
          const title = normalizeTitle(value, path);
          const next = { ...withHeader(file, { ...(file.frontmatter ?? {}), title }), title };
          return {
            openFiles: state.openFiles.map((f) => (f.path === path ? next : f)),
            ...retitleEntries(state, path, title),
          };
        }
        return withHeader(file, { ...(file.frontmatter ?? {}), [key]: value });
      });
    },

    removeFrontmatterKey(path, key) {
      editFile(path, (file) => {
        const header = { ...(file.frontmatter ?? {}) };
        delete header[key];
        return withHeader(file, header);
      });
    },
  };
};
