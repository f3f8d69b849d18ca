/**
 * The central store of the web UI (zustand), made of one slice per concern: the open pages and
 * their unsaved text (`pagesSlice`), page history, the open vault (`vaultSlice`), the file tree's
 * selection, the window's panels, search, and the property views. Every action reads the current
 * state and sets the whole new value in one step. Values that follow from stored ones are computed
 * beside the slice that holds their sources (`isModified` in `openPage`), never stored.
 *
 * Threading: changed only on the web view's main thread. Callers that await an IPC command re-read
 * the store afterwards (see `markFileSaved`, which carries the vault it saved for).
 */
import { create } from 'zustand';

import { createHistorySlice, initialHistory, type HistoryActions, type HistoryState } from './historySlice';
import { createPagesSlice, initialPages, type PagesActions, type PagesState } from './pagesSlice';
import { createPanelsSlice, initialPanels, type PanelsActions, type PanelsState } from './panelsSlice';
import { createSearchSlice, initialSearch, type SearchActions, type SearchState } from './searchSlice';
import {
  createSelectionSlice,
  initialSelection,
  type SelectionActions,
  type SelectionState,
} from './selectionSlice';
import { createVaultSlice, initialVault, type VaultActions, type VaultState } from './vaultSlice';
import { createViewsSlice, initialViews, type ViewsActions, type ViewsState } from './viewsSlice';

export type { OpenFile } from './openPage';
export type { SidebarPanel } from './panelsSlice';
export type { ViewFilter, ViewMode, ViewSort } from './viewsSlice';

export type StoreState = PagesState &
  HistoryState &
  VaultState &
  SelectionState &
  PanelsState &
  SearchState &
  ViewsState;
export type StoreActions = PagesActions &
  HistoryActions &
  VaultActions &
  SelectionActions &
  PanelsActions &
  SearchActions &
  ViewsActions;
export type Store = StoreState & StoreActions;

export function initialState(): StoreState {
  return {
    ...initialPages(),
    ...initialHistory(),
    ...initialVault(),
    ...initialSelection(),
    ...initialPanels(),
    ...initialSearch(),
    ...initialViews(),
  };
}

export const useStore = create<Store>()((...api) => ({
  ...createPagesSlice(...api),
  ...createHistorySlice(...api),
  ...createVaultSlice(...api),
  ...createSelectionSlice(...api),
  ...createPanelsSlice(...api),
  ...createSearchSlice(...api),
  ...createViewsSlice(...api),
}));

/** Resets the store to its initial values (tests). */
export function resetStoreForTesting(): void {
  useStore.setState(initialState());
}
