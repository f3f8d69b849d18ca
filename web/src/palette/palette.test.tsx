import { act } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { resetStoreForTesting, useStore } from '../state/store';
import { render, typeInto } from '../test/render';
import { CommandPalette } from './CommandPalette';
import { buildPaletteEntries, filterPaletteEntries, type PaletteActions } from './paletteEntries';
import { buildShellCommands, type ShellCommandActions } from './shellCommands';
import { ShortcutOverlay } from './ShortcutOverlay';

const noop = () => {};
const shellActions: ShellCommandActions = {
  openPalette: noop,
  newPage: noop,
  newFolder: noop,
  openVault: noop,
  save: noop,
  closeActivePage: noop,
  closeAllPages: noop,
  searchPages: noop,
};
const paletteActions: PaletteActions = {
  newPage: noop,
  newFolder: noop,
  save: noop,
  openVault: noop,
  showPanel: noop,
  toggleReadOnly: noop,
  toggleSidebar: noop,
  toggleInspector: noop,
  showShortcuts: noop,
  openSettings: noop,
  closeActivePage: noop,
  closeAllPages: noop,
  openPage: noop,
};

function pages(n: number, make = (i: number) => ({ title: `Page ${i}`, path: `notes/page-${i}.md` })) {
  return Array.from({ length: n }, (_, i) => make(i));
}

describe('palette entries', () => {
  it('shows 15 fixed actions, the 4 vault views, 9 shell commands and the first two pages for an empty query', () => {
    const entries = buildPaletteEntries(
      { readOnlyMode: false, sidebarOpen: true, activeFilePath: null, pages: pages(100), shellCommands: buildShellCommands(shellActions) },
      paletteActions,
    );
    const shown = filterPaletteEntries(entries, '');
    expect(shown).toHaveLength(30);
    expect(shown.slice(8, 12).map((e) => e.label)).toEqual(['Table view', 'Kanban view', 'Calendar view', 'Cards view']);
    expect(shown.slice(19, 28).map((e) => e.label)).toEqual([
      'Command Palette',
      'Save',
      'Undo',
      'Redo',
      'Find in Page',
      'Slash Commands (in editor)',
      'Insert Wikilink (in editor)',
      'Close Tab',
      'Switch to Tab',
    ]);
    expect(shown.slice(28).map((e) => e.type)).toEqual(Array(2).fill('page'));
    expect(shown.find((e) => e.label === 'Close Current Tab')).toMatchObject({ disabled: true, detail: 'No page is active' });
    expect(shown.find((e) => e.label === 'Undo')).toMatchObject({ disabled: true, detail: 'Editor', shortcut: '⌘Z' });
  });

  it('finds the tab entries and pages containing "tab" in any case', () => {
    const list = [
      { title: 'Tables of content', path: 'a.md' },
      { title: 'Other', path: 'notes/TAB-stops.md' },
      { title: 'Nothing', path: 'b.md' },
    ];
    const entries = buildPaletteEntries(
      { readOnlyMode: true, sidebarOpen: false, activeFilePath: 'a.md', pages: list, shellCommands: buildShellCommands(shellActions) },
      paletteActions,
    );
    // "Return to the editable page" matches too: label or detail counts.
    expect(filterPaletteEntries(entries, 'TaB').map((e) => e.label)).toEqual([
      'Table view',
      'Turn Editing On',
      'Close Current Tab',
      'Close All Tabs',
      'Close Tab',
      'Switch to Tab',
      'Tables of content',
      'Other',
    ]);
    expect(entries.map((e) => e.label)).toContain('Turn Editing On');
    expect(entries.map((e) => e.label)).toContain('Expand Left Sidebar');
  });
});

describe('CommandPalette', () => {
  beforeEach(() => {
    resetStoreForTesting();
    useStore.setState({ vaultPath: '/v', allPageTitles: pages(3) });
  });

  const key = (k: string) => act(() => void window.dispatchEvent(new KeyboardEvent('keydown', { key: k })));

  function open(extra: Partial<Parameters<typeof CommandPalette>[0]> = {}) {
    const props = {
      open: true,
      onClose: vi.fn(),
      onNewPage: vi.fn(),
      onNewFolder: vi.fn(),
      onOpenVault: vi.fn(),
      onSave: vi.fn(),
      onOpenSettings: vi.fn(),
      onShowShortcuts: vi.fn(),
      onOpenPage: vi.fn(),
      shellCommands: buildShellCommands(shellActions),
      ...extra,
    };
    return { props, view: render(<CommandPalette {...props} />) };
  }

  const selectedLabel = (c: HTMLElement) => c.querySelector('[aria-selected="true"] .nl-command-label')?.textContent;

  it('keeps the selection on the first entry with ArrowUp and runs the selected action on Enter', () => {
    const { props, view } = open();
    key('ArrowUp');
    expect(selectedLabel(view.container)).toBe('New Page');
    key('ArrowDown');
    expect(selectedLabel(view.container)).toBe('New Folder');
    key('Enter');
    expect(props.onNewFolder).toHaveBeenCalledTimes(1);
    expect(props.onClose).toHaveBeenCalledTimes(1);
    view.unmount();
  });

  it('writes shortcuts as the Linux menu bar does off a Mac', () => {
    const { view } = open();
    const meta = (label: string) =>
      [...view.container.querySelectorAll('.nl-command-label')].find((l) => l.textContent === label)?.parentElement?.querySelector('.nl-command-meta')?.textContent;
    expect([meta('New Folder'), meta('Save Current Page')]).toEqual(['Shift+Ctrl+N', 'Ctrl+S']);
    expect(view.container.querySelector('.nl-command-footer')?.textContent).toContain('Ctrl+Enter capture as new page');
    view.unmount();
  });

  it('does nothing on Enter for a disabled entry and stays open', () => {
    const { props, view } = open();
    typeInto(view.container.querySelector('input'), 'undo');
    expect(selectedLabel(view.container)).toBe('Undo');
    key('Enter');
    expect(props.onClose).not.toHaveBeenCalled();
    view.unmount();
  });

  it('opens a page entry after closing, and closes on Escape', () => {
    const { props, view } = open();
    typeInto(view.container.querySelector('input'), 'page-2');
    key('Enter');
    expect(props.onClose).toHaveBeenCalledTimes(1);
    expect(props.onOpenPage).toHaveBeenCalledWith({ title: 'Page 2', path: 'notes/page-2.md' });
    key('Escape');
    expect(props.onClose).toHaveBeenCalledTimes(2);
    view.unmount();
  });

  it('shows "No results" when nothing matches', () => {
    const { view } = open();
    typeInto(view.container.querySelector('input'), 'zzzz-nothing');
    expect(view.container.querySelector('.nl-command-empty')?.textContent).toBe('No results');
    view.unmount();
  });
});

describe('ShortcutOverlay', () => {
  afterEach(() => vi.restoreAllMocks());

  it('groups by section, marks rows with actions and runs them on the next frame after closing', () => {
    const save = vi.fn();
    const onClose = vi.fn();
    vi.spyOn(window, 'requestAnimationFrame').mockImplementation((cb) => {
      cb(0);
      return 0;
    });
    const view = render(
      <ShortcutOverlay
        shown
        onClose={onClose}
        onPointerEnter={noop}
        onPointerLeave={noop}
        shellCommands={buildShellCommands({ ...shellActions, save })}
      />,
    );
    expect([...view.container.querySelectorAll('.shortcut-section-header')].map((h) => h.textContent)).toEqual([
      'General',
      'Editor',
      'Navigation',
      'Vault',
    ]);
    const rows = [...view.container.querySelectorAll('.shortcut-row')];
    const saveRow = rows.find((r) => r.textContent?.includes('Save'))!;
    const undoRow = rows.find((r) => r.textContent?.includes('Undo'))!;
    expect(saveRow.classList.contains('clickable')).toBe(true);
    expect(undoRow.classList.contains('clickable')).toBe(false);
    act(() => (saveRow as HTMLElement).click());
    expect(onClose).toHaveBeenCalledTimes(1);
    expect(save).toHaveBeenCalledTimes(1);
    // The test's web view is not a Mac's: keys read as the Linux menu bar writes them.
    const caps = (row: Element) => [...row.querySelectorAll('.shortcut-keycap')].map((k) => k.textContent);
    expect(caps(rows.find((r) => r.textContent?.includes('Redo'))!)).toEqual(['Shift', 'Ctrl', 'Z']);
    expect(caps(rows.find((r) => r.textContent?.includes('Command Palette'))!)).toEqual(['Ctrl', 'K']);
    expect(view.container.querySelector('.shortcut-palette-footer')?.textContent).toBe('Hold Ctrl to keep open');
    view.unmount();
  });
});
