/**
 * What each item of the native menu bar does in the web UI. The shell sends a custom item's click
 * as the back-end event "menu-action" with the item's id; `createMenuDispatcher` turns the id into
 * its action. Formatting and insertion items run the editing command of the same meaning in the
 * active Markdown editor; the others act on the store, the frame or the editor directly. An id in
 * neither table (for example `about`) does nothing here.
 *
 * Threading: web view main thread only.
 */
import { EditorSelection } from '@codemirror/state';
import type { EditorView } from '@codemirror/view';

import { currentEditorPort, lookupCommand, VIEW_COMMANDS } from '../commands/registry';
import { toggleInline } from '../editor/formatting';
import { errorText } from '../ipc/errorText';
import { showVaultView } from '../properties/openFromView';
import { useStore } from '../state/store';

/** Menu ids that run an editing command of the active Markdown editor, with that command's id. */
export const MENU_EDITOR_COMMANDS: Readonly<Record<string, string>> = {
  find: 'edit.find-replace',
  find_replace: 'edit.find-replace',
  format_bold: 'format.bold',
  format_italic: 'format.italic',
  format_code: 'format.code',
  format_strikethrough: 'format.strikethrough',
  format_highlight: 'format.highlight',
  format_heading_1: 'format.heading-1',
  format_heading_2: 'format.heading-2',
  format_heading_3: 'format.heading-3',
  format_heading_4: 'format.heading-4',
  format_heading_5: 'format.heading-5',
  format_heading_6: 'format.heading-6',
  insert_link: 'insert.wikilink',
  insert_markdown_link: 'insert.link',
  insert_code_block: 'insert.code-block',
  insert_table: 'insert.table',
  insert_callout: 'insert.callout',
  insert_divider: 'insert.divider',
  insert_bullet_list: 'insert.bullets',
  insert_numbered_list: 'insert.numbering',
  insert_task_list: 'insert.checklist',
  insert_toggle: 'insert.toggle',
  insert_footnote: 'insert.footnote',
  insert_quote: 'insert.quote',
};

export const DRAFTS_NOT_SAVED_TEXT = 'The rich document is not saved yet: ';
export const IMAGE_TYPES = 'image/png,image/jpeg,image/webp,image/gif';

/** What the frame and the platform supply to the menu actions. */
export interface MenuActionDeps {
  openPalette(): void;
  showShortcuts(): void;
  openSettings(): void;
  /** The frame's vault chooser: the native folder dialog, then the chosen folder opened. */
  chooseVault(): void;
  /** The updater's manual check. */
  checkForUpdates(): void;
  /** Flushes pending rich drafts, then ends the application. */
  quitSafely(): Promise<void>;
  openExternalUrl(url: string): Promise<unknown>;
  /** Sends a synthetic Command-key press on the window (⌘N, ⌘⇧N, ⌘S). */
  sendCommandKey(key: string, shift?: boolean): void;
  /** Moves in the page history and shows the page reached. */
  navigateHistory(direction: 'back' | 'forward'): Promise<void>;
  documentationUrl: string;
  showToast(message: string, type: 'success' | 'warning' | 'error'): void;
}

export interface AttachmentPickerRequest {
  from: number;
  to: number;
  accept: string;
}

type EditorGlobals = Window & {
  __noteloomEditorView?: EditorView;
  __noteloomOpenAttachmentPicker?: (request: AttachmentPickerRequest) => void;
};

/** The active Markdown editor when it may change text now (neither it nor the store is read-only). */
function editableView(): EditorView | null {
  const view = (window as EditorGlobals).__noteloomEditorView;
  if (!view || view.state.readOnly || useStore.getState().readOnlyMode) return null;
  return view;
}

/** Replaces the selection with a math block and leaves the caret on its empty middle line. */
export function insertMathBlock(view: EditorView): void {
  const { from, to } = view.state.selection.main;
  view.dispatch({
    changes: { from, to, insert: '$$\n\n$$' },
    selection: EditorSelection.cursor(from + 3),
    userEvent: 'input.command',
    scrollIntoView: true,
  });
  view.focus();
}

/** Activates the open page `step` places from the active one, wrapping around. */
function stepTab(step: 1 | -1): void {
  const { openFiles, activeFilePath, setActiveFile } = useStore.getState();
  if (openFiles.length < 2) return;
  const index = openFiles.findIndex((f) => f.path === activeFilePath);
  const next = (index + step + openFiles.length) % openFiles.length;
  setActiveFile(openFiles[next]!.path);
}

/** The actions of the ids that are not editing commands. */
function directActions(deps: MenuActionDeps): Readonly<Record<string, () => void>> {
  const store = () => useStore.getState();
  const failAsToast =
    (prefix = '') =>
    (error: unknown) =>
      deps.showToast(prefix + errorText(error), 'error');
  const actions: Record<string, () => void> = {
    file_print: () => {
      const run = lookupCommand('file.print');
      if (run) run().catch(failAsToast());
    },
    quit_safely: () => void deps.quitSafely().catch(failAsToast(DRAFTS_NOT_SAVED_TEXT)),
    new_page: () => deps.sendCommandKey('n'),
    new_folder: () => deps.sendCommandKey('n', true),
    save: () => deps.sendCommandKey('s'),
    open_vault: () => deps.chooseVault(),
    close_tab: () => {
      const active = store().activeFilePath;
      if (active) store().closeFile(active);
    },
    close_all_tabs: () => store().closeAllFiles(),
    insert_math_block: () => {
      const view = editableView();
      if (view) insertMathBlock(view);
    },
    insert_image: () => {
      const globals = window as EditorGlobals;
      const view = editableView();
      if (!view || !globals.__noteloomOpenAttachmentPicker) return;
      const { from, to } = view.state.selection.main;
      globals.__noteloomOpenAttachmentPicker({ from, to, accept: IMAGE_TYPES });
    },
    format_comment: () => {
      requestAnimationFrame(() => {
        const view = editableView();
        if (!view) return;
        const change = toggleInline(view.state, '%%', 'comment');
        if (change) view.dispatch(change);
        view.focus();
      });
    },
    toggle_sidebar: () => store().toggleSidebar(),
    toggle_readonly: () => store().toggleReadOnly(),
    view_graph: () => store().setActivePanel('graph'),
    command_palette: () => deps.openPalette(),
    keyboard_shortcuts: () => deps.showShortcuts(),
    preferences: () => deps.openSettings(),
    navigate_back: () =>
      void deps.navigateHistory('back').catch((e: unknown) => console.error('Going back failed:', e)),
    navigate_forward: () =>
      void deps.navigateHistory('forward').catch((e: unknown) => console.error('Going forward failed:', e)),
    next_tab: () => stepTab(1),
    prev_tab: () => stepTab(-1),
    documentation: () => void deps.openExternalUrl(deps.documentationUrl).catch(failAsToast()),
    check_updates: () => deps.checkForUpdates(),
  };
  // view_files, view_table, …: the same view commands the page menu and the palette run.
  for (const view of VIEW_COMMANDS) actions[`view_${view.mode}`] = () => void showVaultView(view.mode);
  return actions;
}

/** Every menu id the web UI acts on. */
export function handledMenuIds(deps: MenuActionDeps): string[] {
  return [...Object.keys(MENU_EDITOR_COMMANDS), ...Object.keys(directActions(deps))];
}

/** The menu dispatcher (`dispatchMenuAction`): runs the action of an id; unknown ids do nothing. */
export function createMenuDispatcher(deps: MenuActionDeps): (id: string) => void {
  const actions = directActions(deps);
  return (id) => {
    if (useStore.getState().readOnlyMode && (id.startsWith('format_') || id.startsWith('insert_'))) return;
    const command = MENU_EDITOR_COMMANDS[id];
    if (command) {
      const port = currentEditorPort();
      if (!port) return;
      Promise.resolve()
        .then(() => port.run(command))
        .catch((error: unknown) => deps.showToast(errorText(error), 'error'));
      return;
    }
    actions[id]?.();
  };
}
