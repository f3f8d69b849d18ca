/** The command palette: searches the fixed actions, the shell commands and the vault's pages. */
import { useEffect, useMemo, useRef, useState } from 'react';

import { useStore } from '../state/store';
import type { PageEntry } from '../state/types';
import { SynapseIcon, type IconName } from '../ui/icons';
import { shortcutText } from '../ui/keyWords';
import { Modal } from '../ui/Modal';
import {
  buildPaletteEntries,
  filterPaletteEntries,
  type PaletteEntry,
  type PaletteIcon,
} from './paletteEntries';
import type { ShellCommand } from './shellCommands';

export interface CommandPaletteProps {
  open: boolean;
  onClose(): void;
  onNewPage(): void;
  onNewFolder(): void;
  onOpenVault(): void;
  onSave(): void;
  onOpenSettings(): void;
  onShowShortcuts(): void;
  /** Opens a page of the page list (from disk, with its title). */
  onOpenPage(page: PageEntry): void;
  shellCommands: ShellCommand[];
}

const ICON_FOR: Record<PaletteIcon, IconName> = {
  file: 'File',
  'new-page': 'FilePlus',
  folder: 'Folder',
  'folder-plus': 'FolderPlus',
  search: 'Search',
  star: 'Star',
  graph: 'Network',
  edit: 'SquarePen',
  eye: 'Eye',
  'panel-left': 'PanelLeft',
  'panel-right': 'PanelRight',
  save: 'Save',
  keyboard: 'Keyboard',
  command: 'Command',
  settings: 'Settings',
  close: 'X',
};

function EntryIcon({ icon }: { icon: PaletteIcon }) {
  const name = ICON_FOR[icon];
  return name ? <SynapseIcon name={name} size={15} /> : <span aria-hidden="true">·</span>;
}

export function CommandPalette(props: CommandPaletteProps) {
  const { open, onClose } = props;
  const pages = useStore((s) => s.allPageTitles);
  const readOnlyMode = useStore((s) => s.readOnlyMode);
  const sidebarOpen = useStore((s) => s.sidebarOpen);
  const activeFilePath = useStore((s) => s.activeFilePath);
  const vaultPath = useStore((s) => s.vaultPath);
  const [query, setQuery] = useState('');
  const [selected, setSelected] = useState(0);
  const inputRef = useRef<HTMLInputElement>(null);
  const listRef = useRef<HTMLDivElement>(null);

  const propsRef = useRef(props);
  propsRef.current = props;

  const entries = useMemo(
    () =>
      buildPaletteEntries(
        { readOnlyMode, sidebarOpen, activeFilePath, pages, shellCommands: props.shellCommands },
        {
          newPage: () => propsRef.current.onNewPage(),
          newFolder: () => propsRef.current.onNewFolder(),
          save: () => propsRef.current.onSave(),
          openVault: () => propsRef.current.onOpenVault(),
          showPanel: (panel, resetView) => {
            const store = useStore.getState();
            store.setActivePanel(panel);
            if (resetView) store.setViewMode('files');
          },
          toggleReadOnly: () => useStore.getState().toggleReadOnly(),
          toggleSidebar: () => useStore.getState().toggleSidebar(),
          toggleInspector: () => useStore.getState().toggleInspector(),
          showShortcuts: () => propsRef.current.onShowShortcuts(),
          openSettings: () => propsRef.current.onOpenSettings(),
          closeActivePage: () => {
            const active = useStore.getState().activeFilePath;
            if (active) useStore.getState().closeFile(active);
          },
          closeAllPages: () => useStore.getState().closeAllFiles(),
          openPage: (page) => propsRef.current.onOpenPage(page),
        },
      ),
    [readOnlyMode, sidebarOpen, activeFilePath, pages, props.shellCommands],
  );
  const shown = useMemo(() => filterPaletteEntries(entries, query), [entries, query]);

  useEffect(() => {
    if (!open) return;
    setQuery('');
    setSelected(0);
  }, [open]);

  const run = (entry: PaletteEntry | undefined) => {
    if (!entry || entry.disabled) return;
    if (entry.type === 'page') {
      if (!useStore.getState().vaultPath) return;
      onClose();
      entry.run();
      return;
    }
    entry.run();
    onClose();
  };

  const stateRef = useRef({ shown, selected, run });
  stateRef.current = { shown, selected, run };

  useEffect(() => {
    if (!open) return;
    const onKey = (event: KeyboardEvent) => {
      const { shown: list, selected: index, run: runEntry } = stateRef.current;
      if (event.key === 'ArrowDown') {
        event.preventDefault();
        setSelected(Math.min(index + 1, Math.max(list.length - 1, 0)));
      } else if (event.key === 'ArrowUp') {
        event.preventDefault();
        setSelected(Math.max(index - 1, 0));
      } else if (event.key === 'Enter') {
        event.preventDefault();
        runEntry(list[index]);
      }
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [open]);

  useEffect(() => {
    listRef.current?.querySelector('[aria-selected="true"]')?.scrollIntoView?.({ block: 'nearest' });
  }, [selected]);

  if (!open) return null;
  return (
    <Modal
      backdropClassName="nl-command-backdrop"
      backdropTestId="command-palette"
      className="nl-command-palette"
      label="Command palette"
      onClose={onClose}
      initialFocus={inputRef}
    >
      <div className="nl-command-search">
        <SynapseIcon name="Search" size={16} />
        <input
          ref={inputRef}
          className="nl-command-input"
          placeholder="Search pages and commands..."
          value={query}
          spellCheck={false}
          autoComplete="off"
          aria-label="Search pages and commands"
          onChange={(e) => {
            setQuery(e.target.value);
            setSelected(0);
          }}
        />
        <span className="nl-command-esc">esc</span>
      </div>
      <div className="nl-command-list" role="listbox" ref={listRef}>
        {shown.length === 0 ? (
          <div className="nl-command-empty">No results</div>
        ) : (
          shown.map((entry, index) => (
            <div
              key={`${entry.type}:${entry.label}:${entry.detail}:${index}`}
              role="option"
              aria-selected={index === selected}
              aria-disabled={entry.disabled || (entry.type === 'page' && !vaultPath) || undefined}
              className={[
                'nl-command-row',
                index === selected ? 'is-selected' : '',
                entry.disabled ? 'is-disabled' : '',
              ]
                .filter(Boolean)
                .join(' ')}
              onMouseEnter={() => setSelected(index)}
              onClick={() => run(entry)}
            >
              <span className="nl-command-icon">
                <EntryIcon icon={entry.icon} />
              </span>
              <span className="nl-command-label">{entry.label}</span>
              <span className="nl-command-pill">{entry.type === 'page' ? 'Page' : 'Action'}</span>
              <span className="nl-command-meta">
                {entry.shortcut ? shortcutText(entry.shortcut) : entry.detail}
              </span>
            </div>
          ))
        )}
      </div>
      <div className="nl-command-footer">
        <span>
          <kbd>↑↓</kbd> navigate
        </span>
        <span>
          <kbd>↵</kbd> open
        </span>
        <span>
          <kbd>{shortcutText('⌘↵')}</kbd> capture as new page
        </span>
      </div>
    </Modal>
  );
}
