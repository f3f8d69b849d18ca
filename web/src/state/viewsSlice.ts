/** The store's slice for the property views: which view shows the pages, and its filters, sort and grouping. */
import type { StateCreator } from 'zustand';

export type ViewMode = 'files' | 'table' | 'kanban' | 'calendar' | 'cards';

export interface ViewFilter {
  property: string;
  operator: string;
  value: unknown;
}

export interface ViewSort {
  property: string;
  direction: 'asc' | 'desc';
}

export interface ViewsState {
  viewMode: ViewMode;
  viewFilters: ViewFilter[];
  viewSort: ViewSort | null;
  kanbanGroupBy: string;
  propertiesExpanded: boolean;
}

export interface ViewsActions {
  setViewMode(mode: ViewMode): void;
  setViewFilters(filters: ViewFilter[]): void;
  addViewFilter(filter: ViewFilter): void;
  removeViewFilter(index: number): void;
  updateViewFilter(index: number, filter: ViewFilter): void;
  clearViewFilters(): void;
  setViewSort(sort: ViewSort | null): void;
  setKanbanGroupBy(key: string): void;
  setPropertiesExpanded(flag: boolean): void;
}

export type ViewsSlice = ViewsState & ViewsActions;

export function initialViews(): ViewsState {
  return {
    viewMode: 'files',
    viewFilters: [],
    viewSort: null,
    kanbanGroupBy: 'area',
    propertiesExpanded: false,
  };
}

export const createViewsSlice: StateCreator<ViewsSlice, [], [], ViewsSlice> = (set, get) => ({
  ...initialViews(),
  setViewMode: (mode) => set({ viewMode: mode }),
  setViewFilters: (filters) => set({ viewFilters: filters }),
  addViewFilter: (filter) => set({ viewFilters: [...get().viewFilters, filter] }),
  removeViewFilter: (index) => set({ viewFilters: get().viewFilters.filter((_, i) => i !== index) }),
  updateViewFilter: (index, filter) =>
    set({ viewFilters: get().viewFilters.map((f, i) => (i === index ? filter : f)) }),
  clearViewFilters: () => set({ viewFilters: [] }),
  setViewSort: (sort) => set({ viewSort: sort }),
  setKanbanGroupBy: (key) => set({ kanbanGroupBy: key }),
  setPropertiesExpanded: (flag) => set({ propertiesExpanded: flag }),
});
