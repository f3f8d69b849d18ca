/** The command palette's entries and its filter: pure functions over the store's view of the app. */
import { VIEW_COMMANDS } from '../commands/registry';
import { showVaultView } from '../properties/openFromView';
import type { PageEntry } from '../state/types';
import type { ShellCommand } from './shellCommands';

export type PaletteIcon =
  | 'file'
  | 'new-page'
  | 'folder'
  | 'folder-plus'
  | 'search'
  | 'star'
  | 'graph'
  | 'edit'
  | 'eye'
  | 'panel-left'
  | 'panel-right'
  | 'save'
  | 'keyboard'
  | 'command'
  | 'settings'
  | 'close';

export interface PaletteEntry {
  type: 'action' | 'page';
  label: string;
  detail: string;
  icon: PaletteIcon;
  shortcut?: string;
  disabled?: boolean;
  /** For an action: what it does. For a page: opens it (the palette closes first). */
  run(): void;
}

export interface PaletteActions {
  newPage(): void;
  newFolder(): void;
  save(): void;
  openVault(): void;
  showPanel(panel: 'files' | 'search' | 'favorites' | 'graph', resetView?: boolean): void;
  toggleReadOnly(): void;
  toggleSidebar(): void;
  toggleInspector(): void;
  showShortcuts(): void;
  openSettings(): void;
  closeActivePage(): void;
  closeAllPages(): void;
  openPage(page: PageEntry): void;
}

export interface PaletteContext {
  readOnlyMode: boolean;
  sidebarOpen: boolean;
  activeFilePath: string | null;
  pages: PageEntry[];
  shellCommands: ShellCommand[];
}

export const PALETTE_LIMIT = 30;

export function buildPaletteEntries(ctx: PaletteContext, a: PaletteActions): PaletteEntry[] {
  const fixed: PaletteEntry[] = [
    {
      type: 'action',
      label: 'New Page',
      detail: 'Create a new page',
      icon: 'new-page',
      shortcut: '⌘N',
      run: a.newPage,
    },
    {
      type: 'action',
      label: 'New Folder',
      detail: 'Create a new folder',
      icon: 'folder-plus',
      shortcut: '⌘⇧N',
      run: a.newFolder,
    },
    {
      type: 'action',
      label: 'Save Current Page',
      detail: 'Write current edits to disk',
      icon: 'save',
      shortcut: '⌘S',
      run: a.save,
    },
    {
      type: 'action',
      label: 'Open Vault',
      detail: 'Choose a local vault folder',
      icon: 'folder',
      shortcut: '⌘O',
      run: a.openVault,
    },
    {
      type: 'action',
      label: 'Search Pages',
      detail: 'Switch to vault search',
      icon: 'search',
      shortcut: '⌘P',
      run: () => a.showPanel('search'),
    },
    {
      type: 'action',
      label: 'Show Files',
      detail: 'Return to the file explorer',
      icon: 'folder',
      run: () => a.showPanel('files', true),
    },
    {
      type: 'action',
      label: 'Show Favorites',
      detail: 'Open favorite pages',
      icon: 'star',
      run: () => a.showPanel('favorites'),
    },
    {
      type: 'action',
      label: 'Knowledge Graph',
      detail: 'Open the vault graph',
      icon: 'graph',
      run: () => a.showPanel('graph'),
    },
    // The four vault views; "Show Files" above is the files view.
    ...VIEW_COMMANDS.filter((view) => view.mode !== 'files').map((view): PaletteEntry => ({
      type: 'action',
      label: view.label,
      detail: view.description,
      icon: 'command',
      run: () => void showVaultView(view.mode),
    })),
    ctx.readOnlyMode
      ? {
          type: 'action',
          label: 'Turn Editing On',
          detail: 'Return to the editable page',
          icon: 'edit',
          run: a.toggleReadOnly,
        }
      : {
          type: 'action',
          label: 'Turn Reading Mode On',
          detail: 'Protect the page from accidental edits',
          icon: 'eye',
          run: a.toggleReadOnly,
        },
    {
      type: 'action',
      label: ctx.sidebarOpen ? 'Collapse Left Sidebar' : 'Expand Left Sidebar',
      detail: 'Toggle the vault sidebar',
      icon: 'panel-left',
      run: a.toggleSidebar,
    },
    {
      type: 'action',
      label: 'Toggle Inspector',
      detail: 'Show or hide the right inspector',
      icon: 'panel-right',
      run: a.toggleInspector,
    },
    {
      type: 'action',
      label: 'Keyboard Shortcuts',
      detail: 'Show the shortcut reference',
      icon: 'keyboard',
      run: a.showShortcuts,
    },
    {
      type: 'action',
      label: 'Settings',
      detail: 'Open NoteLoom settings',
      icon: 'settings',
      run: a.openSettings,
    },
    {
      type: 'action',
      label: 'Close Current Tab',
      detail: ctx.activeFilePath ?? 'No page is active',
      icon: 'close',
      shortcut: '⌘W',
      disabled: ctx.activeFilePath === null,
      run: a.closeActivePage,
    },
    {
      type: 'action',
      label: 'Close All Tabs',
      detail: 'Close every open page',
      icon: 'close',
      shortcut: '⌘⇧W',
      run: a.closeAllPages,
    },
  ];

  const seen = new Set(fixed.map((e) => `${e.label}\u0000${e.shortcut ?? ''}`));
  const commands: PaletteEntry[] = [];
  for (const command of ctx.shellCommands) {
    const shortcut = command.keys.join('');
    const key = `${command.label}\u0000${shortcut}`;
    if (seen.has(key)) continue;
    seen.add(key);
    commands.push({
      type: 'action',
      label: command.label,
      detail: command.section,
      icon: 'command',
      shortcut,
      disabled: !command.action,
      run: command.action ?? (() => {}),
    });
  }

  const pages: PaletteEntry[] = ctx.pages.map((page) => ({
    type: 'page',
    label: page.title,
    detail: page.path,
    icon: 'file',
    run: () => a.openPage(page),
  }));

  return [...fixed, ...commands, ...pages];
}

/** Entries whose label or detail contains the query (lower case), in order, at most 30. */
export function filterPaletteEntries(entries: PaletteEntry[], query: string): PaletteEntry[] {
  const q = query.toLowerCase();
  const kept =
    q === ''
      ? entries
      : entries.filter((e) => e.label.toLowerCase().includes(q) || e.detail.toLowerCase().includes(q));
  return kept.slice(0, PALETTE_LIMIT);
}
