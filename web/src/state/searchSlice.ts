/** The store's slice for the sidebar's search: the query, its results and the tag filter. */
import type { StateCreator } from 'zustand';

import type { SearchResult } from './types';

export interface SearchState {
  searchQuery: string;
  searchResults: SearchResult[];
  tagFilter: string | null;
}

export interface SearchActions {
  setSearchQuery(text: string): void;
  setSearchResults(list: SearchResult[]): void;
  clearSearch(): void;
  setTagFilter(tag: string | null): void;
}

export type SearchSlice = SearchState & SearchActions;

export function initialSearch(): SearchState {
  return { searchQuery: '', searchResults: [], tagFilter: null };
}

export const createSearchSlice: StateCreator<SearchSlice, [], [], SearchSlice> = (set) => ({
  ...initialSearch(),
  setSearchQuery: (text) => set({ searchQuery: text }),
  setSearchResults: (list) => set({ searchResults: list }),
  clearSearch: () => set({ searchQuery: '', searchResults: [] }),
  setTagFilter: (tag) => set({ tagFilter: tag }),
});
