/** The store's slice for the file tree's selection and the entry being renamed in place. */
import type { StateCreator } from 'zustand';

import type { VaultNode } from './types';
import type { VaultState } from './vaultSlice';

export type SelectMode = 'single' | 'add' | 'range';

export interface SelectionState {
  selectedPaths: Set<string>;
  lastSelectedPath: string | null;
  renamingPath: string | null;
}

export interface SelectionActions {
  selectFile(path: string, mode: SelectMode): void;
  clearSelection(): void;
  setRenamingPath(path: string | null): void;
}

export type SelectionSlice = SelectionState & SelectionActions;

export function initialSelection(): SelectionState {
  return { selectedPaths: new Set(), lastSelectedPath: null, renamingPath: null };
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

export const createSelectionSlice: StateCreator<
  SelectionSlice & Pick<VaultState, 'tree'>,
  [],
  [],
  SelectionSlice
> = (set, get) => ({
  ...initialSelection(),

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
  setRenamingPath: (path) => set({ renamingPath: path }),
});
