import { act, useSyncExternalStore } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { registerRichEditorCommands, type RichEditorPort } from '../../commands/rich/activeRichEditor';
import { richPageCommands } from '../../commands/rich/richPageCommands';
import { registerCommandProvider } from '../../commands/registry';
import { click, flush, render, type Rendered } from '../../test/render';
import { doc, editorAt, p } from '../../test/richDocs';
import { runRichCommand } from '../commands/runRichCommand';
import { consumeRichSlash } from '../commands/slashText';
import { RichSlashMenu } from './RichSlashMenu';
import { useRichSlashMenu } from './useRichSlashMenu';

/** A rich editor on one empty paragraph whose changes re-render the menu, as the editor view's would. */
function liveEditor() {
  const editor = editorAt(doc(p()), 1);
  const listeners = new Set<() => void>();
  const apply = editor.dispatch;
  editor.dispatch = (tr) => {
    apply(tr);
    for (const listener of listeners) listener();
  };
  const subscribe = (listener: () => void) => {
    listeners.add(listener);
    return () => listeners.delete(listener);
  };
  return { editor, subscribe };
}

type Live = ReturnType<typeof liveEditor>;

let live: Live;
let cleanups: Array<() => void> = [];
let rendered: Rendered | null = null;
let keys: (event: KeyboardEvent) => boolean = () => false;
const onError = vi.fn();

function Harness({ readOnly }: { readOnly: boolean }) {
  const state = useSyncExternalStore(live.subscribe, () => live.editor.state);
  const slash = useRichSlashMenu({
    state,
    readOnly,
    path: 'a.md',
    caret: () => ({ left: 40, bottom: 100 }),
    onError,
  });
  keys = slash.handleKeyDown;
  return <RichSlashMenu menu={slash.menu} onRun={slash.run} />;
}

beforeEach(() => {
  live = liveEditor();
  onError.mockReset();
  const { editor } = live;
  const port: RichEditorPort = {
    run: (id, args) => runRichCommand(editor, id, args),
    focus: () => {},
    consumeSlash: (slash) => consumeRichSlash(editor, { slash }, () => true),
    captureSelection: () => null,
    settings: () => ({ layout: {}, textStyle: {} }),
  };
  cleanups = [
    registerCommandProvider({
      scope: () => ({ owner: '/v', path: 'a.md' }),
      commands: () => richPageCommands('a.md', false, null),
    }),
    registerRichEditorCommands('a.md', port),
  ];
});

afterEach(() => {
  rendered?.unmount();
  rendered = null;
  for (const cleanup of cleanups) cleanup();
});

function mount(readOnly = false) {
  rendered = render(<Harness readOnly={readOnly} />);
}

const type = (text: string) => act(() => live.editor.dispatch(live.editor.state.tr.insertText(text)));
const list = () => document.querySelector<HTMLElement>('.nl-rich-slash');
const labels = () =>
  [...(list()?.querySelectorAll('[role="option"] > span') ?? [])].map((s) => s.textContent);
const selected = () => list()?.querySelector('[aria-selected="true"] > span')?.textContent;
const text = () => live.editor.state.doc.textContent;

function key(name: string): boolean {
  let handled = false;
  act(() => {
    handled = keys(new KeyboardEvent('keydown', { key: name }));
  });
  return handled;
}

describe('the rich slash list', () => {
  it.each([
    ['/head', 'Format', ['Heading 1', 'Heading 2', 'Heading 3', 'Heading 4', 'Heading 5', 'Heading 6']],
    ['/merge', 'Insert', ['Merge selected cells']],
    [
      '/table',
      'Insert',
      [
        'Table',
        'Add row below',
        'Add column after',
        'Merge selected cells',
        'Split cell',
        'Delete row',
        'Delete column',
      ],
    ],
  ])('offers the enabled registry commands matching "%s"', (typed, category, expected) => {
    mount();
    type(typed);
    expect(labels()).toEqual(expected);
    expect(list()!.getAttribute('role')).toBe('listbox');
    expect(list()!.getAttribute('aria-label')).toBe('Page actions');
    expect(list()!.querySelector('small')!.textContent).toBe(category);
    expect([list()!.style.left, list()!.style.top, list()!.style.zIndex]).toEqual(['40px', '106px', '1300']);
  });

  it.each([
    ['undo, which is never offered', '/undo', false],
    ['a form command without its form', '/link', false],
    ['read-only mode', '/head', true],
  ])('stays closed for %s', (_name, typed, readOnly) => {
    mount(readOnly);
    type(typed);
    expect(list()).toBeNull();
    expect(key('Enter')).toBe(false);
  });

  it('moves the selection with Down and Up, wrapping, and Enter runs it on the typed text', () => {
    mount();
    type('/head');
    expect(selected()).toBe('Heading 1');
    expect(key('ArrowUp')).toBe(true);
    expect(selected()).toBe('Heading 6');
    key('ArrowDown');
    key('ArrowDown');
    expect(selected()).toBe('Heading 2');
    expect(key('a')).toBe(false);
    expect(key('Enter')).toBe(true);
    const block = live.editor.state.doc.firstChild!;
    expect([block.type.name, block.attrs.level, block.textContent]).toEqual(['heading', 2, '']);
    expect(list()).toBeNull();
  });

  it('keeps the selected option where it was while typing, clamped to the shorter list', () => {
    mount();
    type('/h');
    expect(labels()).toHaveLength(10);
    key('ArrowUp');
    expect(selected()).toBe('Heading 6');
    type('e');
    expect(labels()).toHaveLength(6);
    expect(selected()).toBe('Heading 6');
  });

  it('closes on Escape until the typed text changes', () => {
    mount();
    type('/hea');
    expect(key('Escape')).toBe(true);
    expect(list()).toBeNull();
    expect(key('Enter')).toBe(false);
    type('d');
    expect(labels()).toContain('Heading 1');
  });

  it('runs an option on a click', () => {
    mount();
    type('/quote');
    click(list()!.querySelector('[role="option"]'));
    const block = live.editor.state.doc.firstChild!;
    expect([block.type.name, block.textContent]).toEqual(['blockquote', '']);
  });

  it('leaves the typed text in place and says why when the command does not apply', async () => {
    mount();
    type('/merge');
    await flush(() => key('Enter'));
    expect(text()).toBe('/merge');
    expect(onError).toHaveBeenCalledWith('Select the applicable text or table cells first.');
    expect(list()).toBeNull();
  });

  it('says so when the command is gone from the registry', () => {
    mount();
    type('/head');
    for (const cleanup of cleanups) cleanup();
    key('Enter');
    expect(onError).toHaveBeenCalledWith('This command is no longer available.');
    expect(text()).toBe('/head');
  });
});
