import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { stubElementSize } from '../test/elementSize';
import { click, flush, render, type Rendered } from '../test/render';
import type { FormattingState } from './formatting';
import { MarkdownToolbar } from './MarkdownToolbar';
import { LAYOUT_STORAGE_PREFIX } from './toolbarLayout';

const ready: FormattingState = {
  ready: true,
  undo: true,
  redo: false,
  heading: 0,
  active: { 'format.bold': true },
  available: { 'edit.copy': true, 'edit.cut': true, 'insert.table': false },
};

let width = 1000;
let rendered: Rendered | null = null;

beforeEach(() => {
  localStorage.clear();
  width = 1000;
  stubElementSize(() => ({ width, height: 40 }));
});

afterEach(() => {
  rendered?.unmount();
  rendered = null;
  vi.restoreAllMocks();
});

function mount(props: Partial<Parameters<typeof MarkdownToolbar>[0]> = {}) {
  const run = vi.fn(async () => true);
  const onError = vi.fn();
  rendered = render(
    <MarkdownToolbar
      path="a.md"
      readOnly={false}
      preferenceKey='["/v","markdown"]'
      state={ready}
      run={run}
      focus={() => {}}
      onError={onError}
      {...props}
    />,
  );
  return { run, onError, root: rendered.container };
}

const tool = (root: HTMLElement, id: string) => root.querySelector<HTMLButtonElement>(`[data-tool="${id}"]`);

describe('Markdown toolbar', () => {
  it('shows the pinned tools with their states and runs a command', async () => {
    const { run, root } = mount();
    expect(tool(root, 'bold')!.getAttribute('aria-pressed')).toBe('true');
    expect(tool(root, 'bold')!.title).toBe('Bold (Ctrl+B)');
    expect(tool(root, 'redo')!.disabled).toBe(true);
    expect(root.querySelector('.nl-rich-tool-style')!.textContent).toContain('Body');
    await flush(() => tool(root, 'italic')!.click());
    expect(run).toHaveBeenCalledWith('format.italic');
  });

  it('in read-only mode leaves only copy, select all and find enabled', async () => {
    const { root } = mount({ readOnly: true });
    expect(root.querySelector('.nl-rich-tools-lock')).not.toBeNull();
    expect(tool(root, 'bold')!.title).toBe('Switch to editing to use bold');
    click(tool(root, 'more'));
    const enabled = [...root.querySelectorAll<HTMLButtonElement>('.nl-rich-tools-menu [role="menuitem"]')]
      .filter((b) => !b.disabled)
      .map((b) => b.textContent);
    expect(enabled).toEqual(['Copy', 'Select all', 'Find and replace', 'Customize toolbar']);
  });

  it('shows the failure of a command that did not act', async () => {
    const run = vi.fn(async () => false);
    const { root, onError } = mount({ run });
    await flush(() => tool(root, 'bold')!.click());
    expect(root.querySelector('.nl-markdown-toolbar-error')!.textContent).toBe(
      'This action could not finish in the current editor.',
    );
    expect(onError).toHaveBeenCalledWith('This action could not finish in the current editor.');
  });

  it('moves tools that do not fit into More and stores a customised layout', async () => {
    width = 38 + 34 * 2;
    const { root } = mount();
    expect(
      [...root.querySelectorAll('.nl-rich-tools-line [data-tool]')].map((b) => b.getAttribute('data-tool')),
    ).toEqual(['undo', 'redo']);
    click(tool(root, 'more'));
    click(
      [...root.querySelectorAll<HTMLButtonElement>('.nl-rich-tools-menu button')].find(
        (b) => b.textContent === 'Customize toolbar',
      )!,
    );
    click(
      [...root.querySelectorAll<HTMLButtonElement>('[role="menuitemcheckbox"]')].find(
        (b) => b.textContent === 'Undo',
      )!,
    );
    expect(JSON.parse(localStorage.getItem(`${LAYOUT_STORAGE_PREFIX}["/v","markdown"]`)!)[0]).toBe('redo');
  });
});
