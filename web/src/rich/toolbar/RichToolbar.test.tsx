import { act } from 'react';
import { renderToStaticMarkup } from 'react-dom/server';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { stubElementSize } from '../../test/elementSize';
import { byText, click, render, type Rendered } from '../../test/render';
import { emptyToolbarState, type RichToolbarState } from '../commands/toolbarState';
import { RichToolbar, type RichToolbarProps } from './RichToolbar';
import { defaultRichLayout, RICH_LAYOUT_PREFIX, RICH_TOOLS } from './richToolbarLayout';

const KEY = '["/v","me"]';
const ready = (extra: Partial<RichToolbarState> = {}): RichToolbarState => ({
  ...emptyToolbarState(),
  ready: true,
  undo: true,
  ...extra,
});

let width = 1000;
let rendered: Rendered | null = null;

beforeEach(() => {
  localStorage.clear();
  width = 1000;
  stubElementSize(() => ({ width, height: 34 }));
});

afterEach(() => {
  rendered?.unmount();
  rendered = null;
  vi.restoreAllMocks();
});

function props(extra: Partial<RichToolbarProps> = {}): RichToolbarProps {
  return { state: ready(), readOnly: false, preferenceKey: KEY, run: vi.fn(), form: vi.fn(), ...extra };
}

function mount(extra: Partial<RichToolbarProps> = {}) {
  const given = props(extra);
  rendered = render(<RichToolbar {...given} />);
  return { ...given, root: rendered.container };
}

const tool = (root: ParentNode, id: string) =>
  root.querySelector<HTMLButtonElement>(`[data-rich-tool="${id}"]`);
const placed = (root: ParentNode) =>
  [...root.querySelectorAll<HTMLElement>('.nl-rich-tools-line [data-rich-tool]')].map(
    (b) => b.dataset.richTool,
  );
const menu = (root: ParentNode) => root.querySelector<HTMLElement>('.nl-rich-tools-menu');
const items = (root: ParentNode) => [
  ...(menu(root)?.querySelectorAll<HTMLButtonElement>(':scope > button') ?? []),
];
const item = (root: ParentNode, label: string) => items(root).find((b) => b.textContent === label) ?? null;
const focused = () => (document.activeElement as HTMLElement | null)?.textContent;

function press(key: string) {
  act(() => {
    document.activeElement!.dispatchEvent(new KeyboardEvent('keydown', { key, bubbles: true }));
  });
}

describe('RichToolbar', () => {
  it('shows the default tools with their states', () => {
    const active = { ...emptyToolbarState().active, 'format.bold': true, 'format.italic': 'mixed' as const };
    const { root } = mount({ state: ready({ heading: 2, active }) });
    expect(placed(root)).toEqual(defaultRichLayout());
    expect(root.querySelectorAll('.nl-rich-tool-separator')).toHaveLength(5);
    expect(tool(root, 'bold')!.getAttribute('aria-pressed')).toBe('true');
    expect(tool(root, 'italic')!.getAttribute('aria-pressed')).toBe('mixed');
    expect(tool(root, 'underline')!.getAttribute('aria-pressed')).toBe('false');
    expect(tool(root, 'link')!.hasAttribute('aria-pressed')).toBe(false);
    expect(tool(root, 'style')!.textContent).toBe('H2');
    expect(tool(root, 'redo')!.disabled).toBe(true);
    expect(tool(root, 'undo')!.disabled).toBe(false);
  });

  it.each([
    ['bold', 'run', 'format.bold'],
    ['quote', 'run', 'insert.quote'],
    ['color', 'form', 'format.text-style'],
    ['link', 'form', 'insert.link'],
  ] as const)('activating %s calls %s with %s', (id, prop, command) => {
    const mounted = mount();
    click(tool(mounted.root, id));
    expect(mounted[prop]).toHaveBeenCalledWith(command);
    expect(mounted[prop === 'run' ? 'form' : 'run']).not.toHaveBeenCalled();
  });

  it.each([
    ['style', 'Body', 'run', 'format.normal'],
    ['style', 'Heading 6', 'run', 'format.heading-6'],
    ['align', 'Justify', 'run', 'format.align-justify'],
    ['insert', 'Table', 'run', 'insert.table'],
    ['insert', 'Chart…', 'form', 'insert.chart'],
    ['insert', 'Divider', 'run', 'insert.divider'],
    ['table', 'Add column', 'run', 'table.add-column'],
    ['more', 'Page setup…', 'form', 'layout.set'],
  ] as const)(
    'the %s menu entry "%s" calls %s with %s and closes the menu',
    (trigger, label, prop, command) => {
      const mounted = mount({ state: ready({ inTable: true, alignable: true }) });
      click(tool(mounted.root, trigger));
      expect(menu(mounted.root)).not.toBeNull();
      click(item(mounted.root, label));
      expect(mounted[prop]).toHaveBeenCalledWith(command);
      expect(menu(mounted.root)).toBeNull();
    },
  );

  it('marks the current text style and alignment, and offers alignment only in a paragraph', () => {
    const { root } = mount({ state: ready({ heading: 3, alignment: 'center', alignable: false }) });
    click(tool(root, 'style'));
    expect(item(root, 'Heading 3')!.getAttribute('aria-checked')).toBe('true');
    expect(item(root, 'Body')!.getAttribute('aria-checked')).toBe('false');
    click(tool(root, 'align'));
    expect(menu(root)!.getAttribute('aria-label')).toBe('Alignment');
    expect(item(root, 'Align center')!.getAttribute('aria-checked')).toBe('true');
    expect(items(root).every((b) => b.disabled)).toBe(true);
  });

  describe('keyboard', () => {
    it('moves through an open menu with wrapping, Home and End, and Escape gives the focus back', () => {
      const { root } = mount();
      click(tool(root, 'insert'));
      expect(focused()).toBe('Table');
      press('ArrowDown');
      expect(focused()).toBe('Link…');
      press('ArrowUp');
      press('ArrowUp');
      expect(focused()).toBe('Divider');
      press('ArrowDown');
      expect(focused()).toBe('Table');
      press('End');
      expect(focused()).toBe('Divider');
      press('Home');
      expect(focused()).toBe('Table');
      press('Escape');
      expect(menu(root)).toBeNull();
      expect(document.activeElement).toBe(tool(root, 'insert'));
    });

    it('skips disabled entries', () => {
      const { root } = mount({ state: ready({ inTable: true, merge: false, split: false }) });
      click(tool(root, 'table'));
      press('ArrowDown');
      expect(focused()).toBe('Add column');
      press('ArrowDown');
      expect(focused()).toBe('Delete row');
    });

    it('gives the focus back to More from the customising menu and from a menu opened under More', () => {
      width = 200;
      const { root } = mount();
      click(tool(root, 'more'));
      click(item(root, 'Customize toolbar'));
      expect(menu(root)!.getAttribute('aria-label')).toBe('Customize toolbar');
      press('Escape');
      expect(document.activeElement).toBe(tool(root, 'more'));
      click(tool(root, 'more'));
      click(item(root, 'Insert'));
      expect(menu(root)!.getAttribute('aria-label')).toBe('Insert');
      press('Escape');
      expect(document.activeElement).toBe(tool(root, 'more'));
    });

    it('moves along the enabled bar buttons with wrapping, Home and End, and ArrowDown opens a menu', () => {
      const { root } = mount({ state: ready({ inTable: true }) });
      act(() => tool(root, 'undo')!.focus());
      press('ArrowRight');
      expect(document.activeElement).toBe(tool(root, 'style'));
      press('ArrowLeft');
      press('ArrowLeft');
      expect(document.activeElement).toBe(tool(root, 'more'));
      press('ArrowLeft');
      expect(document.activeElement).toBe(tool(root, 'table'));
      press('Home');
      expect(document.activeElement).toBe(tool(root, 'undo'));
      press('End');
      expect(document.activeElement).toBe(tool(root, 'more'));
      press('ArrowDown');
      expect(menu(root)!.getAttribute('aria-label')).toBe('More tools');
    });
  });

  it('skips a wide tool in a narrow bar but places a later narrow one, and lists the rest under More', () => {
    localStorage.setItem(RICH_LAYOUT_PREFIX + KEY, JSON.stringify(['undo', 'style', 'bold']));
    // 36 for More; undo 34, then style would need 9 + 88 more, bold 9 + 34.
    width = 36 + 34 + 43;
    const { root } = mount();
    expect(placed(root)).toEqual(['undo', 'bold']);
    expect(root.querySelectorAll('.nl-rich-tool-separator')).toHaveLength(1);
    click(tool(root, 'more'));
    const listed = items(root).map((b) => b.textContent);
    const expected = RICH_TOOLS.filter((t) => t.id !== 'undo' && t.id !== 'bold').map((t) => t.label);
    expect(listed).toEqual([...expected, 'Page setup…', 'Customize toolbar']);
    click(item(root, 'Text style'));
    expect(menu(root)!.getAttribute('aria-label')).toBe('Text styles');
  });

  describe('table actions', () => {
    it.each([false, true])('are offered only in a table (in a table: %s)', (inTable) => {
      const { root } = mount({ state: ready({ inTable }) });
      expect(tool(root, 'table') !== null).toBe(inTable);
    });

    it('disable merging and splitting when they would not apply, and go when the cursor leaves the table', () => {
      const state = ready({ inTable: true, merge: false, split: true });
      const given = props({ state });
      rendered = render(<RichToolbar {...given} />);
      const root = rendered.container;
      click(tool(root, 'table'));
      expect(
        items(root)
          .filter((b) => b.disabled)
          .map((b) => b.textContent),
      ).toEqual(['Merge cells']);
      rendered.rerender(<RichToolbar {...given} state={{ ...state, inTable: false }} />);
      expect(tool(root, 'table')).toBeNull();
      expect(menu(root)).toBeNull();
    });
  });

  describe('read-only and not ready', () => {
    it.each([
      ['editing', false, true, false, 'Bold', 'Table actions'],
      [
        'read-only',
        true,
        true,
        true,
        'Switch to editing to use bold',
        'Switch to editing to use table actions',
      ],
      ['waiting for the editor', false, false, true, 'Bold', 'Table actions'],
    ])('%s: tools disabled %#', (_name, readOnly, isReady, disabled, boldTitle, tableTitle) => {
      const { root } = mount({ readOnly, state: ready({ ready: isReady, inTable: true }) });
      const buttons = [...root.querySelectorAll<HTMLButtonElement>('.nl-rich-tools-line button')];
      expect(buttons.filter((b) => b.disabled !== disabled).map((b) => b.dataset.richTool)).toEqual(
        disabled ? [] : ['redo'],
      );
      expect(tool(root, 'bold')!.title).toBe(boldTitle);
      expect(tool(root, 'table')!.title).toBe(tableTitle);
      expect(tool(root, 'table')!.disabled).toBe(disabled);
      expect(tool(root, 'more')!.disabled).toBe(false);
    });

    it('shows the lock badge and names each tool under More for what it would do', () => {
      const { root } = mount({ readOnly: true, state: ready() });
      const lock = root.querySelector('.nl-rich-tools-lock')!;
      expect([lock.getAttribute('role'), lock.getAttribute('aria-label')]).toEqual(['status', 'Read-only']);
      click(tool(root, 'more'));
      expect(item(root, 'Clear formatting')!.title).toBe('Switch to editing to use clear formatting');
      expect(
        items(root)
          .filter((b) => !b.disabled)
          .map((b) => b.textContent),
      ).toEqual(['Customize toolbar']);
    });

    it.each([{ readOnly: true }, { preferenceKey: 'other' }])(
      'closes the open menu on a change to %o',
      (change) => {
        const given = props();
        rendered = render(<RichToolbar {...given} />);
        click(tool(rendered.container, 'more'));
        expect(menu(rendered.container)).not.toBeNull();
        rendered.rerender(<RichToolbar {...given} {...change} />);
        expect(menu(rendered.container)).toBeNull();
      },
    );
  });

  it('closes the open menu on a press outside the bar', () => {
    const { root } = mount();
    click(tool(root, 'more'));
    act(() => {
      document.body.dispatchEvent(new Event('pointerdown', { bubbles: true }));
    });
    expect(menu(root)).toBeNull();
  });

  describe('customising', () => {
    it('ticks tools in and out in canonical order, at once and into storage, and resets', () => {
      const { root } = mount();
      click(tool(root, 'more'));
      click(item(root, 'Customize toolbar'));
      expect(
        byText(menu(root)!, 'p', 'Choose the tools to keep in the bar. Others remain in More.'),
      ).not.toBeNull();
      const boxes = [...menu(root)!.querySelectorAll('[role="menuitemcheckbox"]')];
      expect(boxes.map((b) => b.textContent)).toEqual(RICH_TOOLS.map((t) => t.label));
      expect(boxes.filter((b) => b.getAttribute('aria-checked') === 'true')).toHaveLength(15);
      click(byText(menu(root)!, '[role="menuitemcheckbox"]', 'Subscript'));
      click(byText(menu(root)!, '[role="menuitemcheckbox"]', 'Undo'));
      const chosen = [...defaultRichLayout().filter((id) => id !== 'undo'), 'subscript'];
      expect(placed(root)).toEqual(chosen);
      expect(JSON.parse(localStorage.getItem(RICH_LAYOUT_PREFIX + KEY)!)).toEqual(chosen);
      click(item(root, 'Reset toolbar'));
      expect(placed(root)).toEqual(defaultRichLayout());
      expect(JSON.parse(localStorage.getItem(RICH_LAYOUT_PREFIX + KEY)!)).toEqual(defaultRichLayout());
      click(item(root, 'Back to tools'));
      expect(menu(root)!.getAttribute('aria-label')).toBe('More tools');
    });

    it('keeps the layout of a bar without a preference key under "preview"', () => {
      localStorage.setItem(`${RICH_LAYOUT_PREFIX}preview`, JSON.stringify(['clear', 'quote']));
      const { root } = mount({ preferenceKey: null });
      expect(placed(root)).toEqual(['clear', 'quote']);
    });
  });

  it('packs the tools into 800 pixels before the bar is first measured', () => {
    localStorage.setItem(RICH_LAYOUT_PREFIX + KEY, JSON.stringify(RICH_TOOLS.map((t) => t.id)));
    const markup = renderToStaticMarkup(<RichToolbar {...props()} />);
    const shown = [...markup.matchAll(/data-rich-tool="([\w-]+)"/g)].map((m) => m[1]);
    // All twenty need 788 + 36 for More; the last, clear, does not fit.
    expect(shown).toEqual([...RICH_TOOLS.map((t) => t.id).filter((id) => id !== 'clear'), 'more']);
  });
});
