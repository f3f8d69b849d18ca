/**
 * The central store of the web UI (zustand): the open vault, its tree and page list, the open
 * pages with their unsaved text, selection, history, panels, property-view state and the vault's
 * settings. Every action reads the current state and sets the whole new value in one step.
 *
 * Threading: changed only on the web view's main thread. Callers that await an IPC command re-read
 * the store afterwards (see `markFileSaved`, which carries the vault it saved for).
 */
import { create } from 'zustand';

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
import { defaultSettings, type SettingsSection, type VaultSettings } from './settings';
import type { PageEntry, PageMetadata, PropertyRegistry, SearchResult, VaultNode } from './types';

export interface OpenFile {
  path: string;
  title: string;
  /** The full text: header and body. */
  content: string;
  /** The text last read from disk or last saved. */
  originalContent: string;
  frontmatter: HeaderObject | null;
  isModified: boolean;
  body: string;
  originalBody: string;
  /** Set once the rich-document client has taken the page over; plain edits are then refused. */
  richDocument: boolean;
}

export type SidebarPanel = 'files' | 'search' | 'favorites' | 'graph';
export type ViewMode = 'files' | 'table' | 'kanban' | 'calendar' | 'cards';
export type SelectMode = 'single' | 'add' | 'range';

export interface ViewFilter {
  property: string;
  operator: string;
  value: unknown;
}

export interface ViewSort {
  property: string;
  direction: 'asc' | 'desc';
}

export const HISTORY_LIMIT = 100;

export interface StoreState {
  vaultPath: string | null;
  tree: VaultNode | null;
  allPageTitles: PageEntry[];
  openFiles: OpenFile[];
  activeFilePath: string | null;
  searchQuery: string;
  searchResults: SearchResult[];
  tagFilter: string | null;
  sidebarWidth: number;
  selectedPaths: Set<string>;
  lastSelectedPath: string | null;
  expandedFolders: Set<string>;
  favorites: string[];
  settings: VaultSettings;
  renamingPath: string | null;
  readOnlyMode: boolean;
  activePanel: SidebarPanel;
  sidebarOpen: boolean;
  inspectorOpen: boolean;
  pageHistory: string[];
  historyIndex: number;
  propertyRegistry: PropertyRegistry;
  allPagesMetadata: PageMetadata[];
  viewMode: ViewMode;
  viewFilters: ViewFilter[];
  viewSort: ViewSort | null;
  kanbanGroupBy: string;
  propertiesExpanded: boolean;
}

export interface StoreActions {
  setVaultPath(path: string | null): void;
  setTree(tree: VaultNode | null): void;
  setAllPageTitles(list: PageEntry[]): void;
  openFile(path: string, content: string, skipHistory?: boolean): void;
  openFilePending(path: string, title?: string | null, skipHistory?: boolean): void;
  closeFile(path: string): void;
  closeAllFiles(): void;
  setActiveFile(path: string | null, skipHistory?: boolean): void;
  updateFileBody(path: string, body: string): void;
  updateFileTitle(path: string, title: string): void;
  replaceFileContent(path: string, content: string): void;
  markFileSaved(path: string, savedContent: string, vaultPath: string | null): void;
  getFullContent(path: string): string;
  updateFilePath(oldPath: string, newPath: string): void;
  selectFile(path: string, mode: SelectMode): void;
  clearSelection(): void;
  setFavorites(list: string[]): void;
  isFavorite(path: string): boolean;
  setSettings(settings: VaultSettings): void;
  updateSetting<S extends SettingsSection>(section: S, key: keyof VaultSettings[S] & string, value: unknown): void;
  setRenamingPath(path: string | null): void;
  toggleReadOnly(): void;
  setReadOnly(flag: boolean): void;
  setActivePanel(panel: SidebarPanel): void;
  setSidebarOpen(flag: boolean): void;
  toggleSidebar(): void;
  setInspectorOpen(flag: boolean): void;
  toggleInspector(): void;
  pushHistory(path: string): void;
  navigateBack(): string | null;
  navigateForward(): string | null;
  canNavigateBack(): boolean;
  canNavigateForward(): boolean;
  setPropertyRegistry(registry: PropertyRegistry): void;
  setAllPagesMetadata(list: PageMetadata[]): void;
  setViewMode(mode: ViewMode): void;
  setViewFilters(filters: ViewFilter[]): void;
  addViewFilter(filter: ViewFilter): void;
  removeViewFilter(index: number): void;
  updateViewFilter(index: number, filter: ViewFilter): void;
  clearViewFilters(): void;
  setViewSort(sort: ViewSort | null): void;
  setKanbanGroupBy(key: string): void;
  setPropertiesExpanded(flag: boolean): void;
  setFrontmatterKey(path: string, key: string, value: HeaderValue): void;
  removeFrontmatterKey(path: string, key: string): void;
  toggleFolder(path: string): void;
  expandFolder(path: string): void;
  setExpandedFolders(set: Set<string>): void;
  setSearchQuery(text: string): void;
  setSearchResults(list: SearchResult[]): void;
  clearSearch(): void;
  setTagFilter(tag: string | null): void;
  setSidebarWidth(px: number): void;
}

export type Store = StoreState & StoreActions;

export function initialState(): StoreState {
  return {
    vaultPath: null,
    tree: null,
    allPageTitles: [],
    openFiles: [],
    activeFilePath: null,
    searchQuery: '',
    searchResults: [],
    tagFilter: null,
    sidebarWidth: 260,
    selectedPaths: new Set(),
    lastSelectedPath: null,
    expandedFolders: new Set(),
    favorites: [],
    settings: defaultSettings(),
    renamingPath: null,
    readOnlyMode: false,
    activePanel: 'files',
    sidebarOpen: true,
    inspectorOpen: false,
    pageHistory: [],
    historyIndex: -1,
    propertyRegistry: {},
    allPagesMetadata: [],
    viewMode: 'files',
    viewFilters: [],
    viewSort: null,
    kanbanGroupBy: 'area',
    propertiesExpanded: false,
  };
}

/** The history after visiting `path` (unchanged when it is already the current entry). */
function historyWith(state: StoreState, path: string): Pick<StoreState, 'pageHistory' | 'historyIndex'> {
  if (state.pageHistory[state.historyIndex] === path) {
    return { pageHistory: state.pageHistory, historyIndex: state.historyIndex };
  }
  const kept = [...state.pageHistory.slice(0, state.historyIndex + 1), path].slice(-HISTORY_LIMIT);
  return { pageHistory: kept, historyIndex: kept.length - 1 };
}

function stemOf(fileName: string): string {
  const stem = fileName.replace(/\.md$/i, '');
  return stem === '' ? 'Untitled' : stem;
}

function lastSegment(path: string): string {
  const parts = path.split('/');
  return parts[parts.length - 1] ?? '';
}

/** Every file path of the tree in display order: depth first, folders before files, then by name. */
export function flattenFilePaths(tree: VaultNode | null): string[] {
  const out: string[] = [];
  const visit = (node: VaultNode) => {
    const children = [...node.children].sort((a, b) => {
      if (a.is_dir !== b.is_dir) return a.is_dir ? -1 : 1;
      return a.name.localeCompare(b.name);
    });
    for (const child of children) {
      if (child.is_dir) visit(child);
      else out.push(child.path);
    }
  };
  if (tree) visit(tree);
  return out;
}

function withHeader(file: OpenFile, header: HeaderObject, body: string = file.body): OpenFile {
  const content = rewritePage(file.content, header, body);
  return { ...file, frontmatter: header, body, content, isModified: content !== file.originalContent };
}

export const useStore = create<Store>()((set, get) => {
  /** Applies `change` to the open record of `path`, unless reading mode or a rich page refuses it. */
  const editFile = (path: string, change: (file: OpenFile) => Partial<StoreState> | OpenFile | null) => {
    const state = get();
    if (state.readOnlyMode) return;
    const file = state.openFiles.find((f) => f.path === path);
    if (!file || file.richDocument) return;
    const next = change(file);
    if (!next) return;
    if ('path' in next && 'content' in next) {
      set({ openFiles: state.openFiles.map((f) => (f.path === path ? (next as OpenFile) : f)) });
    } else {
      set(next as Partial<StoreState>);
    }
  };

  /** The page list and metadata entries of `path` take a new title. */
  const retitleEntries = (state: StoreState, path: string, title: string): Partial<StoreState> => ({
    allPageTitles: state.allPageTitles.map((entry) => (entry.path === path ? { ...entry, title } : entry)),
    allPagesMetadata: state.allPagesMetadata.map((meta) =>
      meta.path === path ? { ...meta, properties: { ...meta.properties, title } } : meta,
    ),
  });

  const activate = (state: StoreState, path: string, skipHistory: boolean | undefined): Partial<StoreState> => ({
    activeFilePath: path,
    activePanel: 'files',
    viewMode: 'files',
    ...(skipHistory ? {} : historyWith(state, path)),
  });

  return {
    ...initialState(),

    setVaultPath(path) {
      const state = get();
      if (path !== state.vaultPath) set({ vaultPath: path, expandedFolders: new Set() });
      else set({ vaultPath: path });
    },
    setTree: (tree) => set({ tree }),
    setAllPageTitles: (list) => set({ allPageTitles: list }),

    openFile(path, content, skipHistory) {
      const state = get();
      if (state.openFiles.some((f) => f.path === path)) {
        set(activate(state, path, skipHistory));
        return;
      }
      const parsed = parseFrontmatter(content);
      const record: OpenFile = {
        path,
        title: titleByNameRule(parsed.frontmatter, path),
        content,
        originalContent: content,
        frontmatter: parsed.frontmatter,
        isModified: false,
        body: parsed.body,
        originalBody: parsed.body,
        richDocument: false,
      };
      set({ openFiles: [...state.openFiles, record], ...activate(state, path, skipHistory) });
    },

    openFilePending(path, title, skipHistory) {
      const state = get();
      if (state.openFiles.some((f) => f.path === path)) {
        set(activate(state, path, skipHistory));
        return;
      }
      const record: OpenFile = {
        path,
        title: title || titleByNameRule(null, path),
        content: '',
        originalContent: '',
        frontmatter: null,
        isModified: false,
        body: '',
        originalBody: '',
        richDocument: false,
      };
      set({ openFiles: [...state.openFiles, record], ...activate(state, path, skipHistory) });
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
      const state = get();
      if (path === null) {
        set({ activeFilePath: null });
        return;
      }
      set(activate(state, path, skipHistory));
    },

    updateFileBody(path, body) {
      editFile(path, (file) => {
        const content = rewritePage(file.content, file.frontmatter, body);
        return { ...file, body, content, isModified: content !== file.originalContent };
      });
    },

    updateFileTitle(path, title) {
      editFile(path, (file) => {
        const normalized = normalizeTitle(title, path);
        const header: HeaderObject = { ...(file.frontmatter ?? {}), title: normalized, updated: todayUtc() };
        const next = { ...withHeader(file, header, setFirstHeading(file.body, normalized)), title: normalized };
        const state = get();
        return {
          openFiles: state.openFiles.map((f) => (f.path === path ? next : f)),
          ...retitleEntries(state, path, normalized),
        };
      });
    },

    replaceFileContent(path, content) {
      const state = get();
      const parsed = parseFrontmatter(content);
      set({
        openFiles: state.openFiles.map((f) =>
          f.path === path
            ? {
                ...f,
                title: titleByNameRule(parsed.frontmatter, path),
                content,
                originalContent: content,
                frontmatter: parsed.frontmatter,
                body: parsed.body,
                originalBody: parsed.body,
                isModified: false,
              }
            : f,
        ),
      });
    },

    markFileSaved(path, savedContent, vaultPath) {
      const state = get();
      if (vaultPath !== state.vaultPath) return;
      const savedBody = parseFrontmatter(savedContent).body;
      set({
        openFiles: state.openFiles.map((f) =>
          f.path === path
            ? { ...f, originalContent: savedContent, originalBody: savedBody, isModified: f.content !== savedContent }
            : f,
        ),
      });
    },

    getFullContent: (path) => get().openFiles.find((f) => f.path === path)?.content ?? '',

    updateFilePath(oldPath, newPath) {
      const state = get();
      const oldStem = stemOf(lastSegment(oldPath));
      const newStem = stemOf(lastSegment(newPath));
      const record = state.openFiles.find((f) => f.path === oldPath);
      const follows = (title: string) => title === oldStem || title === titleFromPath(oldPath);
      const retitle = !!record && (record.frontmatter?.title === undefined || record.frontmatter.title === '') && follows(record.title);
      const movePath = (path: string) => (path === oldPath ? newPath : path);
      set({
        openFiles: state.openFiles.map((f) =>
          f.path === oldPath ? { ...f, path: newPath, title: retitle ? newStem : f.title } : f,
        ),
        activeFilePath: state.activeFilePath === oldPath ? newPath : state.activeFilePath,
        allPageTitles: state.allPageTitles.map((entry) =>
          entry.path === oldPath
            ? { path: newPath, title: retitle && record && entry.title === record.title ? newStem : entry.title }
            : entry,
        ),
        allPagesMetadata: state.allPagesMetadata.map((meta) =>
          meta.path === oldPath ? { ...meta, path: newPath, file_name: lastSegment(newPath) } : meta,
        ),
        favorites: state.favorites.map(movePath),
        selectedPaths: new Set([...state.selectedPaths].map(movePath)),
        lastSelectedPath: state.lastSelectedPath === oldPath ? newPath : state.lastSelectedPath,
      });
    },

    selectFile(path, mode) {
      const state = get();
      const single = () => set({ selectedPaths: new Set([path]), lastSelectedPath: path });
      if (mode === 'single') return single();
      if (mode === 'add') {
        const selected = new Set(state.selectedPaths);
        if (selected.has(path)) selected.delete(path);
        else selected.add(path);
        set({ selectedPaths: selected, lastSelectedPath: path });
        return;
      }
      const anchor = state.lastSelectedPath;
      if (anchor === null) return single();
      const files = flattenFilePaths(state.tree);
      const from = files.indexOf(anchor);
      const to = files.indexOf(path);
      if (from < 0 || to < 0) return single();
      const [lo, hi] = from <= to ? [from, to] : [to, from];
      set({ selectedPaths: new Set(files.slice(lo, hi + 1)) });
    },

    clearSelection: () => set({ selectedPaths: new Set(), lastSelectedPath: null }),
    setFavorites: (list) => set({ favorites: list }),
    isFavorite: (path) => get().favorites.includes(path),
    setSettings: (settings) => set({ settings }),
    updateSetting(section, key, value) {
      const settings = get().settings;
      set({ settings: { ...settings, [section]: { ...settings[section], [key]: value } } });
    },
    setRenamingPath: (path) => set({ renamingPath: path }),
    toggleReadOnly: () => set({ readOnlyMode: !get().readOnlyMode }),
    setReadOnly: (flag) => set({ readOnlyMode: flag }),
    setActivePanel: (panel) => set({ activePanel: panel }),
    setSidebarOpen: (flag) => set({ sidebarOpen: flag }),
    toggleSidebar: () => set({ sidebarOpen: !get().sidebarOpen }),
    setInspectorOpen: (flag) => set({ inspectorOpen: flag }),
    toggleInspector: () => set({ inspectorOpen: !get().inspectorOpen }),

    pushHistory: (path) => set(historyWith(get(), path)),
    navigateBack() {
      const { pageHistory, historyIndex } = get();
      if (historyIndex <= 0) return null;
      set({ historyIndex: historyIndex - 1 });
      return pageHistory[historyIndex - 1] ?? null;
    },
    navigateForward() {
      const { pageHistory, historyIndex } = get();
      if (historyIndex >= pageHistory.length - 1) return null;
      set({ historyIndex: historyIndex + 1 });
      return pageHistory[historyIndex + 1] ?? null;
    },
    canNavigateBack: () => get().historyIndex > 0,
    canNavigateForward: () => get().historyIndex < get().pageHistory.length - 1,

    setPropertyRegistry: (registry) => set({ propertyRegistry: registry }),
    setAllPagesMetadata: (list) => set({ allPagesMetadata: list }),
    setViewMode: (mode) => set({ viewMode: mode }),
    setViewFilters: (filters) => set({ viewFilters: filters }),
    addViewFilter: (filter) => set({ viewFilters: [...get().viewFilters, filter] }),
    removeViewFilter: (index) => set({ viewFilters: get().viewFilters.filter((_, i) => i !== index) }),
    updateViewFilter: (index, filter) => set({ viewFilters: get().viewFilters.map((f, i) => (i === index ? filter : f)) }),
    clearViewFilters: () => set({ viewFilters: [] }),
    setViewSort: (sort) => set({ viewSort: sort }),
    setKanbanGroupBy: (key) => set({ kanbanGroupBy: key }),
    setPropertiesExpanded: (flag) => set({ propertiesExpanded: flag }),

    setFrontmatterKey(path, key, value) {
      editFile(path, (file) => {
        const state = get();
        if (key === 'title' && typeof value === 'string') {
          const title = normalizeTitle(value, path);
          const next = { ...withHeader(file, { ...(file.frontmatter ?? {}), title }), title };
          return { openFiles: state.openFiles.map((f) => (f.path === path ? next : f)), ...retitleEntries(state, path, title) };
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

    toggleFolder(path) {
      const expanded = new Set(get().expandedFolders);
      if (expanded.has(path)) expanded.delete(path);
      else expanded.add(path);
      set({ expandedFolders: expanded });
    },
    expandFolder(path) {
      const current = get().expandedFolders;
      if (current.has(path)) return;
      set({ expandedFolders: new Set([...current, path]) });
    },
    setExpandedFolders: (folders) => set({ expandedFolders: folders }),
    setSearchQuery: (text) => set({ searchQuery: text }),
    setSearchResults: (list) => set({ searchResults: list }),
    clearSearch: () => set({ searchQuery: '', searchResults: [] }),
    setTagFilter: (tag) => set({ tagFilter: tag }),
    setSidebarWidth: (px) => set({ sidebarWidth: px }),
  };
});

/** Resets the store to its initial values (tests). */
export function resetStoreForTesting(): void {
  useStore.setState(initialState());
}
