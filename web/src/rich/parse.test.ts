import { defaultMarkdownParser } from 'prosemirror-markdown';
import { describe, expect, it, vi } from 'vitest';
import { parseWithBlocks, sourceBlockRanges } from './blockRanges';
import { parseMarkdown } from './parse';
import { splitSourcePrefix } from './sourcePrefix';
import { withStableIds } from './stableIds';
import { richSchema } from './schema';

describe('parseMarkdown', () => {
  it('reads CommonMark into the rich schema with an id on every block', () => {
    const doc = parseMarkdown('# T\n\n3. a\n4. b\n\n```js\nx\n```\n\n![](p.png "t") *e* **s** `c` [l](/u)');
    expect(doc.content.content.map((block) => block.type.name)).toEqual([
      'heading',
      'ordered_list',
      'code_block',
      'paragraph',
    ]);
    expect(doc.child(1).attrs).toMatchObject({ order: 3, tight: true });
    expect(doc.child(2).attrs.params).toBe('js');
    expect(doc.child(3).firstChild?.attrs).toMatchObject({ src: 'p.png', title: 't' });
    const ids: unknown[] = [];
    doc.descendants((node) => void ('id' in node.attrs && ids.push(node.attrs.id)));
    expect(new Set(ids).size).toBe(ids.length);
    expect(ids.every((id) => typeof id === 'string' && id !== '')).toBe(true);
  });

  it('keeps text it cannot read as one raw block', () => {
    const parse = vi.spyOn(defaultMarkdownParser, 'parse').mockImplementation(() => {
      throw new Error('no');
    });
    const doc = parseMarkdown('odd');
    parse.mockRestore();
    expect(doc.childCount).toBe(1);
    expect(doc.child(0).attrs).toMatchObject({
      source: 'odd',
      reason: 'This Markdown is retained verbatim; it needs a supported rich parser before editing.',
    });
  });
});

describe('sourceBlockRanges and parseWithBlocks', () => {
  it('ranges each top-level block, text between blocks left out', () => {
    const text = '# A\n\n\n- x\n- y\n\n[r]: /u\n\npara\nline\n';
    const ranges = sourceBlockRanges(text);
    // The tokenizer counts the blank line after a list as the list's own; one line end goes back.
    expect(ranges.map((r) => text.slice(r.from, r.to))).toEqual(['# A', '- x\n- y\n', 'para\nline']);
    const { doc, blocks } = parseWithBlocks(text, 10);
    expect(blocks.map((b) => [b.from - 10, b.to - 10])).toEqual(ranges.map((r) => [r.from, r.to]));
    expect(blocks.map((b) => b.id)).toEqual(doc.content.content.map((block) => block.attrs.id));
  });

  it('takes an empty body as one raw block with an empty range', () => {
    const { doc, blocks } = parseWithBlocks('', 7);
    expect(doc.childCount).toBe(1);
    expect(doc.child(0).type.name).toBe('raw_block');
    expect(doc.child(0).attrs.source).toBe('');
    expect(blocks).toEqual([{ id: doc.child(0).attrs.id, from: 7, to: 7 }]);
  });
});

describe('splitSourcePrefix', () => {
  it.each([
    ['---\na: 1\n---\n\ntext', '---\na: 1\n---\n\n'],
    ['---\r\na: 1\r\n...  \r\nbody', '---\r\na: 1\r\n...  \r\n'],
    ['---\na: 1\n---', '---\na: 1\n---'],
    ['---\n---\nbody', ''],
    ['---\na: 1\n---x\nbody', ''],
    [' ---\na\n---\n', ''],
    ['# no header', ''],
  ])('splits %j with the prefix %j', (markdown, prefix) => {
    expect(splitSourcePrefix(markdown)).toEqual({ prefix, body: markdown.slice(prefix.length) });
  });
});

describe('withStableIds', () => {
  const json = (id: string | null, inner: string | null) => ({
    type: 'blockquote',
    attrs: { id },
    content: [{ type: 'paragraph', attrs: { id: inner } }],
  });

  it('lets a child keep an id it shares with its ancestor, which gets a fresh one', () => {
    const doc = richSchema.nodeFromJSON({ type: 'doc', content: [json('same', 'same')] });
    const quote = withStableIds(doc).child(0);
    expect(quote.child(0).attrs.id).toBe('same');
    expect(quote.attrs.id).not.toBe('same');
    expect(quote.attrs.id).toMatch(/^[0-9a-f-]{36}$/);
  });

  it('keeps the first of two blocks in document order and renames empty ids', () => {
    const doc = richSchema.nodeFromJSON({
      type: 'doc',
      content: [json('a', 'b'), json('c', 'b'), json('', 'd')],
    });
    const result = withStableIds(doc);
    expect(result.child(0).child(0).attrs.id).toBe('b');
    expect(result.child(1).child(0).attrs.id).not.toBe('b');
    expect(result.child(1).attrs.id).toBe('c');
    expect(result.child(2).attrs.id).not.toBe('');
  });

  it('fails on an invalid tree', () => {
    const doc = richSchema.nodeFromJSON({ type: 'doc', content: [{ type: 'bullet_list', content: [] }] });
    expect(() => withStableIds(doc)).toThrow();
  });
});
