import { describe, expect, it } from 'vitest';

import { richSchema } from '../schema';
import { runRichCommand } from './runRichCommand';
import { doc, editorAt, editorOn, li, ol, p, ul } from '../../test/richDocs';
import { emptyToolbarState, richToolbarState } from './toolbarState';

const bold = (text: string) => richSchema.text(text, [richSchema.mark('strong')]);

describe('richToolbarState', () => {
  it.each([
    ['all of the range bold', 1, 4, true],
    ['part of the range bold', 2, 6, 'mixed'],
    ['none of the range bold', 5, 8, false],
  ])('reports %s', (_name, from, to, expected) => {
    const root = doc(richSchema.nodes.paragraph.create(null, [bold('abc'), richSchema.text(' def')]));
    expect(richToolbarState(editorAt(root, from, to).state).active['format.bold']).toBe(expected);
  });

  it.each([
    ['a bullet list', doc(ul(li('x'))), { 'format.bullets': true, 'format.numbered': false }],
    ['an ordered list', doc(ol(li('x'))), { 'format.bullets': false, 'format.numbered': true }],
    ['a quote', doc(richSchema.nodes.blockquote.create(null, p('x'))), { 'insert.quote': true }],
  ])('marks the blocks around the cursor in %s', (_name, root, expected) => {
    expect(richToolbarState(editorOn(root, 'x', true).state).active).toMatchObject(expected);
  });

  it('follows heading, alignment, tables, stored marks and history', () => {
    const editor = editorOn(doc(p('x')), 'x', true);
    expect(richToolbarState(editor.state)).toMatchObject({
      ready: true,
      heading: 0,
      alignable: true,
      undo: false,
    });
    runRichCommand(editor, 'format.bold');
    expect(richToolbarState(editor.state).active['format.bold']).toBe(true);
    runRichCommand(editor, 'format.heading-3');
    expect(richToolbarState(editor.state)).toMatchObject({ heading: 3, alignable: false, undo: true });
    runRichCommand(editor, 'insert.table', { rows: 2, cols: 2 });
    const inCell = editorAt(editor.state.doc, 4);
    expect(richToolbarState(inCell.state)).toMatchObject({ inTable: true, merge: false, split: false });
    expect(runRichCommand(inCell, 'table.add-row')).toBe(true);
    expect(inCell.state.doc.firstChild!.childCount).toBe(3);
  });

  it('is all false before the editor exists', () => {
    const empty = emptyToolbarState();
    expect(empty).toMatchObject({ ready: false, heading: 0, alignment: 'left', inTable: false });
    expect(Object.values(empty.active).every((v) => v === false)).toBe(true);
    expect(Object.keys(empty.active)).toHaveLength(10);
  });
});
