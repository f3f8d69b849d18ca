import { describe, expect, it } from 'vitest';

import { doc, editorOn, p } from '../../test/richDocs';
import { runRichCommand } from './runRichCommand';
import { consumeRichSlash, TEXT_RICH_SLASH_MOVED } from './slashText';

// "ab /tab": the slash text "/tab" runs from 4 to 8.
const slash = { from: 4, to: 8, text: '/tab' };

describe('consumeRichSlash', () => {
  it.each([
    ['the guard fails', slash, false],
    ['the range lies outside the document', { from: 4, to: 40, text: '/tab' }, true],
    ['the text in the range changed', { from: 4, to: 8, text: '/tag' }, true],
  ])('refuses when %s', (_name, range, guard) => {
    const editor = editorOn(doc(p('ab /tab')), 'ab', true);
    expect(() => consumeRichSlash(editor, { slash: range }, () => guard)).toThrow(TEXT_RICH_SLASH_MOVED);
    expect(editor.state.doc.textContent).toBe('ab /tab');
  });

  it('deletes the slash text and restores it when the command does not apply', () => {
    const editor = editorOn(doc(p('ab /tab')), 'ab', true);
    const restore = consumeRichSlash(editor, { slash }, () => true);
    expect(editor.state.doc.textContent).toBe('ab ');
    expect(runRichCommand(editor, 'format.align-left')).toBe(false);
    restore();
    expect(editor.state.doc.textContent).toBe('ab /tab');
  });

  it('restores nothing once the document moved on, or without a slash range', () => {
    const editor = editorOn(doc(p('ab /tab')), 'ab', true);
    const restore = consumeRichSlash(editor, { slash }, () => true);
    editor.dispatch(editor.state.tr.insertText('x', 2));
    restore();
    expect(editor.state.doc.textContent).toBe('axb ');
    consumeRichSlash(editor, {}, () => false)();
    expect(editor.state.doc.textContent).toBe('axb ');
  });
});
