import type { Node } from 'prosemirror-model';
import { describe, expect, it } from 'vitest';
import { parseWithBlocks, sourceBlockRanges } from './blockRanges';
import { parseMarkdown } from './parse';

// A document's JSON with every id blanked, as ids are random.
function shape(doc: Node): string {
  return JSON.stringify(doc.toJSON(), (key, value: unknown) => (key === 'id' ? null : value));
}

describe('parseWithBlocks, tokenizing once', () => {
  it.each([
    ['headings and a list', '# A\n\n- x\n- y\n\npara\nline\n'],
    ['Windows line ends and a NUL', '# A\r\n\r\npara\0graph\r\n\r\n> q\r> r'],
    ['nested lists and a fence', '1. a\n   - b\n\n       code\n\n```js\nx\n```'],
    ['a reference definition only', '[r]: /u\n\n[r]'],
    ['a table the parser keeps as text', '| a | b |\n| --- | --- |\n| 1 | 2 |'],
    ['blank text', '\n\n  \n'],
    ['emphasis that joins text', '*a* **b** ***c*** `d`  \ne'],
  ])('gives the document and ranges of a separate parse and range pass: %s', (_name, text) => {
    const { doc, blocks } = parseWithBlocks(text, 7);
    const ranges = sourceBlockRanges(text);
    const expected = ranges.length === parseMarkdown(text).childCount ? parseMarkdown(text) : null;
    if (expected) expect(shape(doc)).toBe(shape(expected));
    else expect(doc.child(0).type.name).toBe('raw_block');
    expect(blocks.map(({ from, to }) => ({ from: from - 7, to: to - 7 }))).toEqual(
      expected ? ranges : [{ from: 0, to: text.length }],
    );
    expect(blocks.map((block) => block.id)).toEqual(doc.children.map((block) => block.attrs.id));
  });
});
