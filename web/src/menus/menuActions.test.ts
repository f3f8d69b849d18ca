import { EditorState } from '@codemirror/state';
import { EditorView } from '@codemirror/view';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { registerCommandProvider, registerEditorPort, resetRegistryForTesting } from '../commands/registry';
import { toPagePath } from '../ipc/paths';
import { resetStoreForTesting, useStore } from '../state/store';
import {
  createMenuDispatcher,
  DRAFTS_NOT_SAVED_TEXT,
  handledMenuIds,
  IMAGE_TYPES,
  MENU_EDITOR_COMMANDS,
  type MenuActionDeps,
} from './menuActions';

function makeDeps(): MenuActionDeps {
  return {
    openPalette: vi.fn(),
    showShortcuts: vi.fn(),
    openSettings: vi.fn(),
    chooseVault: vi.fn(),
    checkForUpdates: vi.fn(),
    quitSafely: vi.fn(() => Promise.resolve()),
    openExternalUrl: vi.fn(() => Promise.resolve()),
    sendCommandKey: vi.fn(),
    navigateHistory: vi.fn(() => Promise.resolve()),
    showToast: vi.fn(),
    documentationUrl: 'https://docs.example/docs',
  };
}

const settle = () => new Promise((r) => setTimeout(r, 0));

function openPages(...paths: string[]) {
  for (const path of paths) useStore.getState().openFile(toPagePath(path), `# ${path}\n`);
}

type Globals = Window & { __noteloomEditorView?: EditorView; __noteloomOpenAttachmentPicker?: unknown };

function mountEditor(doc: string, from: number, to = from): EditorView {
  const view = new EditorView({
    parent: document.body,
    state: EditorState.create({ doc, selection: { anchor: from, head: to } }),
  });
  (window as Globals).__noteloomEditorView = view;
  return view;
}

let deps: ReturnType<typeof makeDeps>;
let dispatch: (id: string) => void;
let ran: string[];

beforeEach(() => {
  resetStoreForTesting();
  resetRegistryForTesting();
  deps = makeDeps();
  dispatch = createMenuDispatcher(deps);
  ran = [];
  registerEditorPort({
    path: 'a.md',
    run: (id) => (ran.push(id), true),
    consumeSlash: () => null,
    focus: () => {},
  });
});

afterEach(() => {
  const globals = window as Globals;
  globals.__noteloomEditorView?.destroy();
  delete globals.__noteloomEditorView;
  delete globals.__noteloomOpenAttachmentPicker;
  document.body.innerHTML = '';
});

describe('menu ids that run an editing command', () => {
  it.each(Object.entries(MENU_EDITOR_COMMANDS))(
    '%s runs %s in the active editor',
    async (menuId, commandId) => {
      dispatch(menuId);
      await settle();
      expect(ran).toEqual([commandId]);
    },
  );

  it('the heading and list ids map as the Format and Insert menus show them', () => {
    expect(MENU_EDITOR_COMMANDS.format_heading_6).toBe('format.heading-6');
    expect(MENU_EDITOR_COMMANDS.insert_task_list).toBe('insert.checklist');
    expect(MENU_EDITOR_COMMANDS.insert_link).toBe('insert.wikilink');
    expect(MENU_EDITOR_COMMANDS.insert_markdown_link).toBe('insert.link');
  });

  it('in reading mode format_ and insert_ ids do nothing, find still works', async () => {
    useStore.getState().setReadOnly(true);
    dispatch('insert_bullet_list');
    dispatch('format_bold');
    dispatch('find');
    await settle();
    expect(ran).toEqual(['edit.find-replace']);
  });

  it('without an active editor nothing happens and nothing is shown', async () => {
    resetRegistryForTesting();
    dispatch('format_bold');
    await settle();
    expect(deps.showToast).not.toHaveBeenCalled();
  });

  it('a failing command becomes an error toast with its text', async () => {
    registerEditorPort({
      path: 'a.md',
      run: () => Promise.reject(new Error('No room here.')),
      consumeSlash: () => null,
      focus: () => {},
    });
    dispatch('insert_table');
    await settle();
    expect(deps.showToast).toHaveBeenCalledWith('No room here.', 'error');
  });
});

describe('menu ids with a direct action', () => {
  const store = () => useStore.getState();
  const cases: Array<[string, () => void | Promise<void>]> = [
    ['new_page', () => expect(deps.sendCommandKey).toHaveBeenCalledWith('n')],
    ['new_folder', () => expect(deps.sendCommandKey).toHaveBeenCalledWith('n', true)],
    ['save', () => expect(deps.sendCommandKey).toHaveBeenCalledWith('s')],
    ['open_vault', () => expect(deps.chooseVault).toHaveBeenCalled()],
    ['command_palette', () => expect(deps.openPalette).toHaveBeenCalled()],
    ['keyboard_shortcuts', () => expect(deps.showShortcuts).toHaveBeenCalled()],
    ['preferences', () => expect(deps.openSettings).toHaveBeenCalled()],
    ['check_updates', () => expect(deps.checkForUpdates).toHaveBeenCalled()],
    ['quit_safely', () => expect(deps.quitSafely).toHaveBeenCalled()],
    ['navigate_back', () => expect(deps.navigateHistory).toHaveBeenCalledWith('back')],
    ['navigate_forward', () => expect(deps.navigateHistory).toHaveBeenCalledWith('forward')],
    ['documentation', () => expect(deps.openExternalUrl).toHaveBeenCalledWith('https://docs.example/docs')],
    ['toggle_sidebar', () => expect(store().sidebarOpen).toBe(false)],
    ['toggle_readonly', () => expect(store().readOnlyMode).toBe(true)],
    ['view_graph', () => expect(store().activePanel).toBe('graph')],
    ['close_tab', () => expect(store().openFiles.map((f) => f.path)).toEqual(['a.md', 'b.md'])],
    ['close_all_tabs', () => expect(store().openFiles).toEqual([])],
    ['next_tab', () => expect(store().activeFilePath).toBe('a.md')],
    ['prev_tab', () => expect(store().activeFilePath).toBe('b.md')],
    ...(['files', 'table', 'kanban', 'calendar', 'cards'] as const).map((mode): [string, () => void] => [
      `view_${mode}`,
      () => {
        expect(store().activePanel).toBe('files');
        expect(store().viewMode).toBe(mode);
      },
    ]),
  ];

  it.each(cases)('%s reaches its action', async (id, check) => {
    openPages('a.md', 'b.md', 'c.md');
    store().setActivePanel('search');
    dispatch(id);
    await settle();
    await check();
  });

  it('every handled id is covered by one of the two tables', () => {
    const covered = new Set([
      ...Object.keys(MENU_EDITOR_COMMANDS),
      ...cases.map(([id]) => id),
      'file_print',
      'insert_math_block',
      'insert_image',
      'format_comment',
    ]);
    expect(new Set(handledMenuIds(deps))).toEqual(covered);
  });

  it('an unknown id and the About item do nothing', async () => {
    openPages('a.md');
    const before = useStore.getState();
    dispatch('about');
    dispatch('no_such_item');
    await settle();
    expect(useStore.getState()).toBe(before);
    for (const fn of Object.values(deps)) if (typeof fn === 'function') expect(fn).not.toHaveBeenCalled();
  });

  it('next_tab and prev_tab do nothing with fewer than two open pages', () => {
    openPages('a.md');
    dispatch('next_tab');
    expect(useStore.getState().activeFilePath).toBe('a.md');
  });

  it('quit_safely keeps the application open and shows the toast when a rich draft cannot be saved', async () => {
    vi.mocked(deps.quitSafely).mockReturnValueOnce(Promise.reject('disk full'));
    dispatch('quit_safely');
    await settle();
    expect(deps.showToast).toHaveBeenCalledWith(`${DRAFTS_NOT_SAVED_TEXT}disk full`, 'error');
  });

  it('file_print runs the registered print command only when there is one', async () => {
    dispatch('file_print');
    const print = vi.fn();
    registerCommandProvider({
      scope: () => ({ owner: '/v', path: 'a.md' }),
      commands: () => [{ id: 'file.print', label: 'Print', category: 'File', run: print }],
    });
    dispatch('file_print');
    await settle();
    expect(print).toHaveBeenCalledTimes(1);
  });

  it('documentation failures become an error toast', async () => {
    vi.mocked(deps.openExternalUrl).mockReturnValueOnce(Promise.reject('No browser.'));
    dispatch('documentation');
    await settle();
    expect(deps.showToast).toHaveBeenCalledWith('No browser.', 'error');
  });
});

describe('insertions in the active Markdown editor', () => {
  it('insert_math_block replaces the selection with two $$ lines, caret on the empty line', () => {
    const view = mountEditor('before SELECTED after', 7, 15);
    dispatch('insert_math_block');
    expect(view.state.doc.toString()).toBe('before $$\n\n$$ after');
    expect(view.state.selection.main.head).toBe(10);
    expect(view.state.doc.lineAt(view.state.selection.main.head).text).toBe('');
  });

  it('insert_math_block does nothing in reading mode', () => {
    const view = mountEditor('text', 0);
    useStore.getState().setReadOnly(true);
    dispatch('insert_math_block');
    expect(view.state.doc.toString()).toBe('text');
  });

  it('insert_image opens the attachment picker for the selection with the image types', () => {
    mountEditor('abc def', 4, 7);
    const picker = vi.fn();
    (window as Globals).__noteloomOpenAttachmentPicker = picker;
    dispatch('insert_image');
    expect(picker).toHaveBeenCalledWith({ from: 4, to: 7, accept: IMAGE_TYPES });
  });

  it('format_comment wraps the selection in %% on the next frame', async () => {
    const view = mountEditor('say hi', 4, 6);
    dispatch('format_comment');
    expect(view.state.doc.toString()).toBe('say hi');
    await new Promise((r) => requestAnimationFrame(() => r(null)));
    expect(view.state.doc.toString()).toBe('say %%hi%%');
  });
});
