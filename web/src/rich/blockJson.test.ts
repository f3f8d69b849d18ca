import { describe, expect, it } from 'vitest';
import { documentJson, hasDocumentText, rememberDocumentCopy, sameDocumentText } from './blockJson';
import { parseMarkdown } from './parse';
import { richSchema } from './schema';

describe('documentJson', () => {
  const doc = parseMarkdown('# A\n\nSome *text*\n\n- one\n- two');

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
});
