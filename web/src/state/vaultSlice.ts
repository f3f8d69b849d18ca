/**
 * The store's slice for the open vault: its path, folder tree and the folders shown open in it,
 * the page list and metadata, the property registry, favourites and the vault's settings.
 */
import type { StateCreator } from 'zustand';

import type { VaultPath } from '../ipc/paths';
import { defaultSettings, type SettingsSection, type VaultSettings } from './settings';
import type { PageEntry, PageMetadata, PropertyRegistry, VaultNode } from './types';

export interface VaultState {
  vaultPath: VaultPath | null;
  tree: VaultNode | null;
  expandedFolders: Set<string>;
  allPageTitles: PageEntry[];
  allPagesMetadata: PageMetadata[];
  propertyRegistry: PropertyRegistry;
  favorites: string[];
  settings: VaultSettings;
}

export interface VaultActions {
  /** Sets the open vault; another vault starts with every folder closed. */
  setVaultPath(path: VaultPath | null): void;
  setTree(tree: VaultNode | null): void;
  toggleFolder(path: string): void;
  expandFolder(path: string): void;
  setExpandedFolders(set: Set<string>): void;
  setAllPageTitles(list: PageEntry[]): void;
  setAllPagesMetadata(list: PageMetadata[]): void;
  setPropertyRegistry(registry: PropertyRegistry): void;
  setFavorites(list: string[]): void;
  isFavorite(path: string): boolean;
  setSettings(settings: VaultSettings): void;
  updateSetting<S extends SettingsSection>(
    section: S,
    key: keyof VaultSettings[S] & string,
    value: unknown,
  ): void;
}

export type VaultSlice = VaultState & VaultActions;

export function initialVault(): VaultState {
  return {
    vaultPath: null,
    tree: null,
    expandedFolders: new Set(),
    allPageTitles: [],
    allPagesMetadata: [],
    propertyRegistry: {},
    favorites: [],
    settings: defaultSettings(),
  };
}

export const createVaultSlice: StateCreator<VaultSlice, [], [], VaultSlice> = (set, get) => ({
  ...initialVault(),

  setVaultPath(path) {
    if (path !== get().vaultPath) set({ vaultPath: path, expandedFolders: new Set() });
    else set({ vaultPath: path });
  },
  setTree: (tree) => set({ tree }),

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

  setAllPageTitles: (list) => set({ allPageTitles: list }),
  setAllPagesMetadata: (list) => set({ allPagesMetadata: list }),
  setPropertyRegistry: (registry) => set({ propertyRegistry: registry }),
  setFavorites: (list) => set({ favorites: list }),
  isFavorite: (path) => get().favorites.includes(path),
  setSettings: (settings) => set({ settings }),
  updateSetting(section, key, value) {
    const settings = get().settings;
    set({ settings: { ...settings, [section]: { ...settings[section], [key]: value } } });
  },
});
