import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { registerEditorPort, resetRegistryForTesting, TEXT_NO_EDITOR } from '../../commands/registry';
import { resetStoreForTesting, useStore } from '../../state/store';
import { openAttachmentPicker, TEXT_ATTACHMENT_MOVED } from './attachmentInsert';

type Globals = Record<string, unknown>;
const globals = window as unknown as Globals;
const doc = 'Intro /ima more';
let picker: ReturnType<typeof vi.fn>;

/** A Markdown editor on `path` as far as the picker reads it: its text and selection. */
function editorOn(path: string, readOnly = false) {
  registerEditorPort({ path, run: () => true, consumeSlash: () => () => {}, focus: () => {} });
  globals.__noteloomEditorView = {
    state: {
      readOnly,
      sliceDoc: (from: number, to: number) => doc.slice(from, to),
      selection: { main: { from: 2, to: 5 } },
    },
  };
}

beforeEach(() => {
  resetRegistryForTesting();
  resetStoreForTesting();
  picker = vi.fn();
  globals.__noteloomOpenAttachmentPicker = picker;
});

afterEach(() => {
  delete globals.__noteloomEditorView;
  delete globals.__noteloomOpenAttachmentPicker;
});

describe('attachment inserts', () => {
  it('open the picker over the slash text, which the inserted links replace', () => {
    editorOn('plan.md');
    openAttachmentPicker('plan.md', 'audio/*', { from: 6, to: 10, text: '/ima' });
    expect(picker).toHaveBeenCalledWith({ from: 6, to: 10, accept: 'audio/*' });
  });

  it('open the picker over the selection without slash text', () => {
    editorOn('plan.md');
    openAttachmentPicker('plan.md', '*/*');
    expect(picker).toHaveBeenCalledWith({ from: 2, to: 5, accept: '*/*' });
  });

  it('refuse slash text that moved since it was typed', () => {
    editorOn('plan.md');
    expect(() => openAttachmentPicker('plan.md', '*/*', { from: 5, to: 9, text: '/ima' })).toThrow(
      TEXT_ATTACHMENT_MOVED,
    );
    expect(picker).not.toHaveBeenCalled();
  });

  it.each([
    ['an editor of another page', () => editorOn('other.md')],
    ['a read-only editor', () => editorOn('plan.md', true)],
    ['read-only mode', () => (editorOn('plan.md'), useStore.setState({ readOnlyMode: true }))],
    ['no editor', () => {}],
  ])('refuse %s', (_case, arrange) => {
    arrange();
    expect(() => openAttachmentPicker('plan.md', '*/*')).toThrow(TEXT_NO_EDITOR);
    expect(picker).not.toHaveBeenCalled();
  });
});
