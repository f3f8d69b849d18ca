/**
 * The shell command list shown by the command palette and the shortcut overlay. Entries without
 * an action are listed for reference only.
 */

export type ShellSection = 'General' | 'Editor' | 'Navigation' | 'Vault';

export interface ShellCommand {
  keys: string[];
  label: string;
  section: ShellSection;
  action?: () => void;
}

export interface ShellCommandActions {
  openPalette(): void;
  newPage(): void;
  newFolder(): void;
  openVault(): void;
  save(): void;
  closeActivePage(): void;
  closeAllPages(): void;
  searchPages(): void;
}

export function buildShellCommands(a: ShellCommandActions): ShellCommand[] {
  return [
    { keys: ['⌘', 'K'], label: 'Command Palette', section: 'General', action: a.openPalette },
    { keys: ['⌘', 'N'], label: 'New Page', section: 'General', action: a.newPage },
    { keys: ['⌘', '⇧', 'N'], label: 'New Folder', section: 'General', action: a.newFolder },
    { keys: ['⌘', 'O'], label: 'Open Vault', section: 'General', action: a.openVault },
    { keys: ['⌘', 'S'], label: 'Save', section: 'Editor', action: a.save },
    { keys: ['⌘', 'Z'], label: 'Undo', section: 'Editor' },
    { keys: ['⌘', '⇧', 'Z'], label: 'Redo', section: 'Editor' },
    { keys: ['⌘', 'F'], label: 'Find in Page', section: 'Editor' },
    { keys: ['/'], label: 'Slash Commands (in editor)', section: 'Editor' },
    { keys: ['[', '['], label: 'Insert Wikilink (in editor)', section: 'Editor' },
    { keys: ['⌘', 'W'], label: 'Close Tab', section: 'Navigation', action: a.closeActivePage },
    { keys: ['⌘', '⇧', 'W'], label: 'Close All Tabs', section: 'Navigation', action: a.closeAllPages },
    { keys: ['⌘', '1-9'], label: 'Switch to Tab', section: 'Navigation' },
    { keys: ['⌘', 'P'], label: 'Search Pages', section: 'Vault', action: a.searchPages },
  ];
}

/**
 * Sends a synthetic ⌘-key press on the window, which the sidebar (⌘N, ⌘⇧N) and the page
 * workspace (⌘S) answer. On Linux the Command key is Control: the event carries both flags.
 */
export function sendCommandKey(key: string, shift = false, target: Window = window): void {
  target.dispatchEvent(
    new KeyboardEvent('keydown', {
      key: shift ? key.toUpperCase() : key,
      metaKey: true,
      ctrlKey: true,
      shiftKey: shift,
      bubbles: true,
      cancelable: true,
    }),
  );
}
