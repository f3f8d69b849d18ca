import { Fragment, type Node } from 'prosemirror-model';
import { describe, expect, it } from 'vitest';
import { documentJson, hasDocumentText, rememberDocumentCopy, sameDocumentText } from './blockJson';
import { parseMarkdown } from './parse';
import { richSchema } from './schema';

describe('documentJson', () => {
  const doc = parseMarkdown('# A\n\nSome *text*\n\n- one\n- two');
  const paragraph = (text: string) => richSchema.nodes.paragraph.create(null, richSchema.text(text));

  it.each([
    ['a parsed page', doc],
    ['an empty document', richSchema.nodes.doc.create(null, [])],
  ])('writes %s as JSON.stringify of its JSON, with the length known beforehand', (_name, node) => {
    const written = documentJson(node);
    expect(written.text).toBe(JSON.stringify(node.toJSON()));
    expect(written.textLength).toBe(written.text.length);
  });

  it('compares documents block by block, and a copy of a save by the text it was read from', () => {
    const blocks = doc.content.content.slice();
    const edited = doc.copy(
      richSchema.nodes.doc.create(null, [
        blocks[0]!,
        richSchema.nodes.paragraph.create(blocks[1]!.attrs, richSchema.text('Some text')),
        blocks[2]!,
      ]).content,
    );
    const rebuilt = richSchema.nodeFromJSON(doc.toJSON());
    expect(sameDocumentText(documentJson(doc), documentJson(rebuilt))).toBe(true);
    expect(sameDocumentText(documentJson(doc), documentJson(edited))).toBe(false);

    const copy = JSON.parse(documentJson(doc).text) as ReturnType<typeof documentJson>['json'];
    expect(hasDocumentText(copy, documentJson(rebuilt))).toBe(true);
    rememberDocumentCopy(copy, documentJson(doc));
    expect(hasDocumentText(copy, documentJson(rebuilt))).toBe(true);
    expect(hasDocumentText(copy, documentJson(edited))).toBe(false);
  });

  it.each<[string, (blocks: Node[]) => Node]>([
    ['one block retyped', (b) => doc.copy(Fragment.fromArray([b[0]!, paragraph('retyped'), b[2]!]))],
    ['a block inserted', (b) => doc.copy(Fragment.fromArray([b[0]!, paragraph('new'), ...b.slice(1)]))],
    ['blocks removed', (b) => doc.copy(Fragment.fromArray([b[2]!]))],
    ['blocks moved', (b) => doc.copy(Fragment.fromArray([b[2]!, b[0]!, b[1]!]))],
    ['the top node given attributes', (b) => richSchema.nodes.doc.create({ layout: { columns: 2 } }, b)],
    ['every block removed', () => richSchema.nodes.doc.create(null, [])],
  ])('writes the document after %s as a fresh document is written', (_name, edit) => {
    documentJson(doc);
    const edited = edit(doc.content.content.slice());
    const written = documentJson(edited);
    expect(written.text).toBe(JSON.stringify(edited.toJSON()));
    expect(written.json).toEqual(edited.toJSON());
    expect(written.textLength).toBe(written.text.length);
    expect(written.blockTexts).toEqual(edited.content.content.map((block) => JSON.stringify(block.toJSON())));
  });

  it('writes a long page after a document it shares no block with', () => {
    // More new blocks than a call takes as arguments.
    const page = (text: string) =>
      richSchema.nodes.doc.create(
        null,
        Array.from({ length: 150_000 }, () => paragraph(text)),
      );
    documentJson(page('a'));
    const other = page('b');
    expect(documentJson(other).text).toBe(JSON.stringify(other.toJSON()));
  });
});
