import { describe, expect, it } from 'vitest';

import { richSchema } from '../schema';
import { runRichCommand } from './runRichCommand';
import { doc, editorOn, li, ol, p, ul } from '../../test/richDocs';

const outline = (node: import('prosemirror-model').Node): string =>
  node.type.name + (node.isLeaf ? '' : `(${node.content.content.map(outline).join(' ')})`);

describe('runRichCommand lists', () => {
  it.each([
    [
      'a bullet inside a bullet list lifts the item out',
      ul(li('one'), li('two')),
      'format.bullets',
      'doc(bullet_list(list_item(paragraph(text))) paragraph(text))',
    ],
    [
      'a bullet inside an ordered list converts the list',
      ol(li('one'), li('two')),
      'format.bullets',
      'doc(bullet_list(list_item(paragraph(text)) list_item(paragraph(text))))',
    ],
    [
      'numbering inside a bullet list converts the list',
      ul(li('one'), li('two')),
      'format.numbered',
      'doc(ordered_list(list_item(paragraph(text)) list_item(paragraph(text))))',
    ],
    [
      'a bullet outside any list wraps the paragraph',
      p('two'),
      'format.bullets',
      'doc(bullet_list(list_item(paragraph(text))))',
    ],
  ])('%s', (_name, block, id, expected) => {
    const editor = editorOn(doc(block), 'two', true);
    expect(runRichCommand(editor, id)).toBe(true);
    expect(outline(editor.state.doc)).toBe(expected);
  });

  it('keeps the list attributes when converting', () => {
    const editor = editorOn(doc(ul(li('one'))), 'one', true);
    runRichCommand(editor, 'format.numbered');
    expect(editor.state.doc.firstChild!.attrs).toMatchObject({ id: 'list', tight: true, order: 1 });
  });
});

describe('runRichCommand links', () => {
  it.each([
    ['a script address', 'javascript:alert(1)', false],
    ['an address with a space', 'https://a b', false],
    ['another scheme', 'ftp://host', false],
    ['an upper-case web address', 'HTTPS://example.com', true],
    ['a mail address', 'mailto:a@b.c', true],
    ['a bookmark', '#part', true],
    ['2,000 characters', `https://${'a'.repeat(1992)}`, true],
    ['2,001 characters', `https://${'a'.repeat(1993)}`, false],
  ])('links the selection to %s: %s', (_name, href, applies) => {
    const editor = editorOn(doc(p('some text')), 'text');
    const before = editor.state.doc;
    expect(runRichCommand(editor, 'insert.link', { href })).toBe(applies);
    expect(editor.state.doc.eq(before)).toBe(!applies);
  });

  it.each([
    [{ href: 'https://e.org', text: 'site' }, 'site'],
    [{ href: 'https://e.org' }, 'https://e.org'],
  ])('inserts the link text at a cursor (%o)', (args, inserted) => {
    const editor = editorOn(doc(p('ab')), 'b', true);
    expect(runRichCommand(editor, 'insert.link', args)).toBe(true);
    expect(editor.state.doc.textContent).toBe(`a${inserted}b`);
    const linked = editor.state.doc.firstChild!.child(1);
    expect(linked.marks.map((m) => [m.type.name, m.attrs.href])).toEqual([['link', 'https://e.org']]);
  });
});

describe('runRichCommand arguments', () => {
  const chart = (labels: unknown[], values: unknown[], extra = {}) => ({ labels, values, ...extra });
  it.each([
    ['insert.chart', chart(['a', 'b'], [1, 2]), true],
    ['insert.chart', chart(Array(31).fill('x'), Array(31).fill(1)), false],
    ['insert.chart', chart(['a'], [1e12 + 1]), false],
    ['insert.chart', chart(['a'], [-1e12]), true],
    ['insert.chart', chart(['a'], [NaN]), false],
    ['insert.chart', chart(['a', 'b'], [1]), false],
    ['insert.chart', chart([], []), false],
    ['insert.chart', chart(['a'], [1], { kind: 'donut' }), false],
    ['insert.chart', chart(['x'.repeat(121)], [1]), false],
    ['insert.footnote', { text: 'note' }, true],
    ['insert.footnote', { text: '  ' }, false],
    ['insert.footnote', { text: 'n', label: 'x'.repeat(101) }, false],
    ['format.text-style', { font: 'serif', size: 14, color: '#abcd' }, true],
    ['format.text-style', { size: 7 }, false],
    ['format.text-style', { color: '#abcde' }, false],
    ['format.text-style', { font: 'cursive' }, false],
    ['layout.set', { paper: 'Letter', columns: 2, pageNumbers: false }, true],
    ['layout.set', { marginMm: 51 }, false],
    ['layout.set', { gutter: 3 }, false],
    ['format.unknown', {}, false],
  ])('%s %o applies: %s', (id, args, applies) => {
    const editor = editorOn(doc(p('some text')), 'text');
    expect(runRichCommand(editor, id, args)).toBe(applies);
  });

  it('inserts a chart with its defaults and a clamped table', () => {
    const editor = editorOn(doc(p('x')), 'x');
    runRichCommand(editor, 'insert.chart', chart(['a'], [2], { title: 't'.repeat(600) }));
    const node = editor.state.doc.firstChild!;
    expect(node.type.name).toBe('chart');
    expect(node.attrs).toMatchObject({ kind: 'bar', labels: ['a'], values: [2], sourceIds: [] });
    expect(node.attrs.title).toHaveLength(500);
    const table = editorOn(doc(p('y')), 'y');
    runRichCommand(table, 'insert.table', { rows: 99, cols: 0 });
    const inserted = table.state.doc.firstChild!;
    expect([inserted.childCount, inserted.firstChild!.childCount]).toEqual([30, 1]);
    expect(inserted.firstChild!.firstChild!.type.name).toBe('table_header');
    expect(inserted.child(1).firstChild!.type.name).toBe('table_cell');
  });

  it('merges the layout members into the document', () => {
    const editor = editorOn(doc(p('x')), 'x');
    runRichCommand(editor, 'layout.set', { paper: 'Letter' });
    runRichCommand(editor, 'layout.set', { columns: 2 });
    expect(editor.state.doc.attrs.layout).toEqual({ paper: 'Letter', columns: 2 });
  });
});

describe('runRichCommand blocks and marks', () => {
  it('refuses when the guard fails', () => {
    const editor = editorOn(doc(p('x')), 'x');
    expect(runRichCommand(editor, 'format.bold', {}, () => false)).toBe(false);
  });

  it('makes headings and code blocks keeping the block id, then a paragraph again', () => {
    const root = doc(richSchema.nodes.paragraph.create({ id: 'b1' }, richSchema.text('x')));
    const editor = editorOn(root, 'x', true);
    expect(runRichCommand(editor, 'format.heading-2')).toBe(true);
    expect(editor.state.doc.firstChild!.attrs).toEqual({ id: 'b1', level: 2 });
    expect(runRichCommand(editor, 'format.heading-2')).toBe(false);
    expect(runRichCommand(editor, 'insert.code-block', { language: 'ts'.repeat(60) })).toBe(true);
    expect(editor.state.doc.firstChild!.attrs.params).toHaveLength(100);
    expect(runRichCommand(editor, 'format.normal')).toBe(true);
    expect(editor.state.doc.firstChild!.attrs).toEqual({ id: 'b1', align: 'left' });
  });

  it('aligns only when something changes, and toggles a quote', () => {
    const editor = editorOn(doc(p('x')), 'x');
    expect(runRichCommand(editor, 'format.align-left')).toBe(false);
    expect(runRichCommand(editor, 'format.align-center')).toBe(true);
    expect(editor.state.doc.firstChild!.attrs.align).toBe('center');
    expect(runRichCommand(editor, 'insert.quote')).toBe(true);
    expect(editor.state.doc.firstChild!.type.name).toBe('blockquote');
    expect(runRichCommand(editor, 'insert.quote')).toBe(true);
    expect(editor.state.doc.firstChild!.type.name).toBe('paragraph');
  });

  it('toggles marks, clears them and undoes', () => {
    const editor = editorOn(doc(p('some text')), 'text');
    expect(runRichCommand(editor, 'format.bold')).toBe(true);
    expect(runRichCommand(editor, 'format.underline')).toBe(true);
    expect(editor.state.doc.firstChild!.lastChild!.marks.map((m) => m.type.name)).toEqual([
      'strong',
      'underline',
    ]);
    expect(runRichCommand(editor, 'format.clear')).toBe(true);
    expect(editor.state.doc.firstChild!.childCount).toBe(1);
    expect(runRichCommand(editor, 'edit.undo')).toBe(true);
    expect(editor.state.doc.firstChild!.childCount).toBe(2);
  });
});
