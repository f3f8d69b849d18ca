import { act, useEffect, useRef, useState } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { attachGlobalKeys, createGlobalKeys } from '../menus/globalKeys';
import { resetStoreForTesting, useStore } from '../state/store';
import { render, typeInto } from '../test/render';
import { CommandPalette } from './CommandPalette';
import { buildPaletteEntries, filterPaletteEntries, type PaletteActions } from './paletteEntries';
import { buildShellCommands, type ShellCommandActions } from './shellCommands';
import { ShortcutOverlay } from './ShortcutOverlay';
import { toPagePath, toVaultPath } from '../ipc/paths';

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

function pages(
  n: number,
  make = (i: number) => ({ title: `Page ${i}`, path: toPagePath(`notes/page-${i}.md`) }),
) {
  return Array.from({ length: n }, (_, i) => make(i));
}

describe('palette entries', () => {
  it('shows 15 fixed actions, the 4 vault views, 9 shell commands and the first two pages for an empty query', () => {
    const entries = buildPaletteEntries(
      {
        readOnlyMode: false,
        sidebarOpen: true,
        activeFilePath: null,
        pages: pages(100),
        shellCommands: buildShellCommands(shellActions),
      },
      paletteActions,
    );
    const shown = filterPaletteEntries(entries, '');
    expect(shown).toHaveLength(30);
    expect(shown.slice(8, 12).map((e) => e.label)).toEqual([
      'Table view',
      'Kanban view',
      'Calendar view',
      'Cards view',
    ]);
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
    expect(shown.find((e) => e.label === 'Close Current Tab')).toMatchObject({
      disabled: true,
      detail: 'No page is active',
    });
    expect(shown.find((e) => e.label === 'Undo')).toMatchObject({
      disabled: true,
      detail: 'Editor',
      shortcut: '⌘Z',
    });
  });

  it('finds the tab entries and pages containing "tab" in any case', () => {
    const list = [
      { title: 'Tables of content', path: toPagePath('a.md') },
      { title: 'Other', path: toPagePath('notes/TAB-stops.md') },
      { title: 'Nothing', path: toPagePath('b.md') },
    ];
    const entries = buildPaletteEntries(
      {
        readOnlyMode: true,
        sidebarOpen: false,
        activeFilePath: 'a.md',
        pages: list,
        shellCommands: buildShellCommands(shellActions),
      },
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

describe('palette search', () => {
  const entries = () =>
    buildPaletteEntries(
      {
        readOnlyMode: false,
        sidebarOpen: true,
        activeFilePath: null,
        pages: [
          { title: 'Weekly review', path: toPagePath('work/weekly-review.md') },
          { title: 'Garden plans', path: toPagePath('home/garden.md') },
        ],
        shellCommands: buildShellCommands(shellActions),
      },
      paletteActions,
    );
  it.each([
    ['a command by a word of its name', 'shortcut', ['Keyboard Shortcuts']],
    ['a command by its description', 'vault graph', ['Knowledge Graph']],
    ['a shell command by its name', 'find in', ['Find in Page']],
    ['a page by its title', 'REVIEW', ['Weekly review']],
    ['a page by its folder', 'home/', ['Garden plans']],
  ])('finds %s', (_name, query, labels) => {
    expect(filterPaletteEntries(entries(), query).map((e) => e.label)).toEqual(labels);
  });
});

describe('CommandPalette', () => {
  beforeEach(() => {
    resetStoreForTesting();
    useStore.setState({ vaultPath: toVaultPath('/v'), allPageTitles: pages(3) });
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

  const selectedLabel = (c: HTMLElement) =>
    c.querySelector('[aria-selected="true"] .nl-command-label')?.textContent;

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
      [...view.container.querySelectorAll('.nl-command-label')]
        .find((l) => l.textContent === label)
        ?.parentElement?.querySelector('.nl-command-meta')?.textContent;
    expect([meta('New Folder'), meta('Save Current Page')]).toEqual(['Shift+Ctrl+N', 'Ctrl+S']);
    expect(view.container.querySelector('.nl-command-footer')?.textContent).toContain(
      'Ctrl+Enter capture as new page',
    );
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
    expect(props.onOpenPage).toHaveBeenCalledWith({ title: 'Page 2', path: toPagePath('notes/page-2.md') });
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
    expect(
      [...view.container.querySelectorAll('.shortcut-section-header')].map((h) => h.textContent),
    ).toEqual(['General', 'Editor', 'Navigation', 'Vault']);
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
    expect(view.container.querySelector('.shortcut-palette-footer')?.textContent).toBe(
      'Hold Ctrl to keep open',
    );
    view.unmount();
  });
});

/** The overlay wired to the window keys as the application frame wires them. */
function HeldOverlay() {
  const [shown, setShown] = useState(false);
  const shownRef = useRef(shown);
  shownRef.current = shown;
  const pointerOver = useRef(false);
  useEffect(() => {
    const keys = createGlobalKeys({
      commandKey: 'Control',
      togglePalette: noop,
      isOverlayShown: () => shownRef.current,
      showOverlay: () => setShown(true),
      hideOverlay: () => setShown(false),
      isPointerOverOverlay: () => pointerOver.current,
      focusAllowsOverlay: () => true,
    });
    return attachGlobalKeys(window, keys);
  }, []);
  return (
    <ShortcutOverlay
      shown={shown}
      onClose={() => setShown(false)}
      onPointerEnter={() => (pointerOver.current = true)}
      onPointerLeave={() => (pointerOver.current = false)}
      shellCommands={buildShellCommands(shellActions)}
    />
  );
}

describe('ShortcutOverlay shown by holding Control', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  const send = (target: EventTarget, event: Event) => act(() => void target.dispatchEvent(event));
  const control = (type: 'keydown' | 'keyup') =>
    send(window, new KeyboardEvent(type, { key: 'Control', ctrlKey: type === 'keydown' }));
  const mouse = (target: EventTarget, type: string, moved: boolean, init: MouseEventInit = {}) => {
    const event = new MouseEvent(type, { bubbles: true, ...init });
    Object.defineProperties(event, { movementX: { value: moved ? 3 : 0 }, movementY: { value: 0 } });
    send(target, event);
  };
  type Step = 'hold' | 'release' | 'blur' | 'appears under the pointer' | 'move onto it' | 'move off it';

  it.each<[string, Step[], boolean]>([
    ['released', ['hold', 'release'], false],
    [
      'released after it appeared under a resting pointer',
      ['hold', 'appears under the pointer', 'release'],
      false,
    ],
    ['the window loses the focus', ['hold', 'blur'], false],
    ['released with the pointer moved onto it', ['hold', 'move onto it', 'release'], true],
    [
      'released over it, then the pointer moves off it',
      ['hold', 'move onto it', 'release', 'move off it'],
      false,
    ],
  ])('%s → shown: %s', (_name, steps, shown) => {
    const view = render(<HeldOverlay />);
    const panel = () => view.container.querySelector('.shortcut-palette')!;
    for (const step of steps) {
      if (step === 'hold') {
        control('keydown');
        act(() => void vi.advanceTimersByTime(600));
        expect(panel()).not.toBeNull();
      } else if (step === 'release') control('keyup');
      else if (step === 'blur') send(window, new Event('blur'));
      else if (step === 'appears under the pointer') {
        mouse(panel(), 'mouseover', false);
        mouse(panel(), 'mousemove', false);
      } else if (step === 'move onto it') {
        mouse(panel(), 'mouseover', true);
        mouse(panel(), 'mousemove', true);
      } else {
        mouse(panel(), 'mouseout', true, { relatedTarget: document.body });
        mouse(document.body, 'mousemove', true);
      }
    }
    expect(view.container.querySelector('[data-testid="shortcut-overlay"]') !== null).toBe(shown);
    view.unmount();
  });
});
