import { defaultMarkdownParser } from 'prosemirror-markdown';
import { describe, expect, it, vi } from 'vitest';
import { parseWithBlocks, sourceBlockRanges } from './blockRanges';
import type { JsonValue } from './json';
import { parseMarkdown } from './parse';
import { splitSourcePrefix } from './sourcePrefix';
import { withStableIds } from './stableIds';
import { richSchema } from './schema';

// A node's JSON without its ids, which every parse renews.
function withoutIds(value: JsonValue): JsonValue {
  if (Array.isArray(value)) return value.map(withoutIds);
  if (value === null || typeof value !== 'object') return value;
  return Object.fromEntries(
    Object.entries(value)
      .filter(([key]) => key !== 'id')
      .map(([key, v]) => [key, withoutIds(v)]),
  );
}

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

  // The defined conversion: the default parser's tree read into the rich schema through its JSON.
  const throughJson = (markdown: string) =>
    richSchema.nodeFromJSON(defaultMarkdownParser.parse(markdown).toJSON()).toJSON() as JsonValue;

  it.each([
    ['nested lists, an item holding code, and an empty item', '- a\n  - b\n- c\n\n  ```\n  d\n  ```\n-'],
    ['marks around code, links and images', '***a*** **`c`** [*l* ![i](/p.png "t")](/u "u")'],
    ['quotes, rules, indented code and an empty quote', '> a\n>\n> b\n\n***\n\n    code\n\n>'],
    ['an empty text', ''],
  ])('reads %s as the default parser tree read through JSON', (_name, markdown) => {
    expect(withoutIds(parseMarkdown(markdown).toJSON() as JsonValue)).toEqual(
      withoutIds(throughJson(markdown)),
    );
  });

  it('keeps a setext heading holding a hard break whole, in a quote too', () => {
    for (const [markdown, inQuote] of [
      ['one  \ntwo\n===', false],
      ['> one\\\n> two\n> ===', true],
    ] as const) {
      const doc = parseMarkdown(markdown);
      const heading = inQuote ? doc.child(0).child(0) : doc.child(0);
      expect(heading.type.name).toBe('heading');
      expect(heading.content.content.map((node) => node.type.name)).toEqual(['text', 'hard_break', 'text']);
      expect(heading.textContent).toBe('onetwo');
    }
  });

  const UNREAD = 'This Markdown is retained verbatim; it needs a supported rich parser before editing.';

  it('keeps text the tokenizer fails on as one raw block', () => {
    const parse = vi.spyOn(defaultMarkdownParser.tokenizer, 'parse').mockImplementation(() => {
      throw new Error('no');
    });
    const doc = parseMarkdown('odd');
    parse.mockRestore();
    expect(doc.childCount).toBe(1);
    expect(doc.child(0).attrs).toMatchObject({ source: 'odd', reason: UNREAD });
  });

  it.each(['- # heading', '- - nested', '1. ```\n   code\n   ```', '- a\n-     code'])(
    'keeps %j, a list item the rich schema cannot take, as one raw block',
    (markdown) => {
      const doc = parseMarkdown(markdown);
      expect(doc.childCount).toBe(1);
      expect(doc.child(0).type.name).toBe('raw_block');
      expect(doc.child(0).attrs).toMatchObject({ source: markdown, reason: UNREAD });
    },
  );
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

  // The ranges as the parser's full parse (inline pass included) gives the top-level blocks' lines.
  function fullParseRanges(text: string) {
    const lineStarts = [0, ...[...text.matchAll(/\n/g)].map((match) => match.index + 1)];
    return defaultMarkdownParser.tokenizer
      .parse(text, {})
      .filter((token) => token.level === 0 && token.nesting !== -1)
      .flatMap(({ map }) => {
        if (!map) return [];
        const from = lineStarts[map[0]] ?? text.length;
        const to = lineStarts[map[1]] ?? text.length;
        return [{ from, to: to > from && text[to - 1] === '\n' ? to - 1 : to }];
      });
  }

  it.each([
    ['Windows line ends', '# A\r\n\r\n- x\r\n- y\r\n\r\npara'],
    ['old Mac line ends, each a line of its own', 'a\rb\r\r- c\r\r> d\ne\n\nf'],
    ['a reference definition and HTML-looking text', '[r]: /u\n\n<div>\nx\n</div>\n\n[r]'],
  ])('ranges the blocks of the full parse in text with %s', (_name, text) => {
    expect(sourceBlockRanges(text)).toEqual(fullParseRanges(text));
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

  it('shares every block that keeps its id and re-creates the others and their ancestors', () => {
    const paragraph = (id: string) => ({
      type: 'paragraph',
      attrs: { id },
      content: [{ type: 'text', text: 'text' }],
    });
    const page = (lastId: string) =>
      richSchema.nodeFromJSON({
        type: 'doc',
        content: [{ type: 'blockquote', attrs: { id: 'q' }, content: [paragraph('a')] }, paragraph(lastId)],
      });
    const kept = page('b');
    expect(withStableIds(kept)).toBe(kept);
    const doc = page('');
    const result = withStableIds(doc);
    expect(result).not.toBe(doc);
    expect(result.child(0)).toBe(doc.child(0));
    expect(result.child(1)).not.toBe(doc.child(1));
    expect(result.child(1).attrs.id).toMatch(/^[0-9a-f-]{36}$/);
  });

  it('joins neighbouring text nodes with the same marks, as re-creating a node does', () => {
    const em = [richSchema.mark('em')];
    const paragraph = richSchema.nodes.paragraph.create({ id: 'p' }, [
      richSchema.text('a', em),
      richSchema.text('b'),
    ]);
    // replaceChild puts a node in place without joining it to its neighbour.
    const unjoined = paragraph.copy(paragraph.content.replaceChild(1, richSchema.text('c', em)));
    const result = withStableIds(richSchema.node('doc', null, [unjoined]));
    expect(result.child(0).childCount).toBe(1);
    expect(result.child(0).textContent).toBe('ac');
  });

  it('fails on an invalid tree', () => {
    const doc = richSchema.nodeFromJSON({ type: 'doc', content: [{ type: 'bullet_list', content: [] }] });
    expect(() => withStableIds(doc)).toThrow();
  });
});
