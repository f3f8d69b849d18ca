/** The store's slice for the window's panels and modes: sidebar, inspector and reading mode. */
import type { StateCreator } from 'zustand';

export type SidebarPanel = 'files' | 'search' | 'favorites' | 'graph';

export interface PanelsState {
  activePanel: SidebarPanel;
  sidebarOpen: boolean;
  sidebarWidth: number;
  inspectorOpen: boolean;
  readOnlyMode: boolean;
}

export interface PanelsActions {
  setActivePanel(panel: SidebarPanel): void;
  setSidebarOpen(flag: boolean): void;
  toggleSidebar(): void;
  setSidebarWidth(px: number): void;
  setInspectorOpen(flag: boolean): void;
  toggleInspector(): void;
  toggleReadOnly(): void;
  setReadOnly(flag: boolean): void;
}

export type PanelsSlice = PanelsState & PanelsActions;

export function initialPanels(): PanelsState {
  return {
    activePanel: 'files',
    sidebarOpen: true,
    sidebarWidth: 260,
    inspectorOpen: false,
    readOnlyMode: false,
  };
}

export const createPanelsSlice: StateCreator<PanelsSlice, [], [], PanelsSlice> = (set, get) => ({
  ...initialPanels(),
  setActivePanel: (panel) => set({ activePanel: panel }),
  setSidebarOpen: (flag) => set({ sidebarOpen: flag }),
  toggleSidebar: () => set({ sidebarOpen: !get().sidebarOpen }),
  setSidebarWidth: (px) => set({ sidebarWidth: px }),
  setInspectorOpen: (flag) => set({ inspectorOpen: flag }),
  toggleInspector: () => set({ inspectorOpen: !get().inspectorOpen }),
  toggleReadOnly: () => set({ readOnlyMode: !get().readOnlyMode }),
  setReadOnly: (flag) => set({ readOnlyMode: flag }),
});
