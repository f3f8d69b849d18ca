/** The store's slice for page history: the pages visited, for back and forward. */
import type { StateCreator } from 'zustand';

import type { PagePath } from '../ipc/paths';

export const HISTORY_LIMIT = 100;

export interface HistoryState {
  pageHistory: PagePath[];
  historyIndex: number;
}

export interface HistoryActions {
  pushHistory(path: PagePath): void;
  navigateBack(): PagePath | null;
  navigateForward(): PagePath | null;
  canNavigateBack(): boolean;
  canNavigateForward(): boolean;
}

export type HistorySlice = HistoryState & HistoryActions;

export function initialHistory(): HistoryState {
  return { pageHistory: [], historyIndex: -1 };
}

/** The history after visiting `path` (unchanged when it is already the current entry). */
export function historyWith(state: HistoryState, path: PagePath): HistoryState {
  if (state.pageHistory[state.historyIndex] === path) {
    return { pageHistory: state.pageHistory, historyIndex: state.historyIndex };
  }
  const kept = [...state.pageHistory.slice(0, state.historyIndex + 1), path].slice(-HISTORY_LIMIT);
  return { pageHistory: kept, historyIndex: kept.length - 1 };
}

export const createHistorySlice: StateCreator<HistorySlice, [], [], HistorySlice> = (set, get) => ({
  ...initialHistory(),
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
});
