import type MarkdownIt from 'markdown-it';
import type { Token } from 'markdown-it';
import { Fragment, Mark, type Node } from 'prosemirror-model';
import { defaultMarkdownParser, MarkdownParser } from 'prosemirror-markdown';
import { richSchema } from './schema';
import { withStableIds } from './stableIds';
import { uuidSource } from './uuidSource';

const UNPARSED_REASON =
  'This Markdown is retained verbatim; it needs a supported rich parser before editing.';

/** A document of one `raw_block` holding `source`, with the given reason or the schema's default. */
export function rawDocument(source: string, reason?: string): Node {
  const block = richSchema.nodes.raw_block.create(reason === undefined ? { source } : { source, reason });
  return withStableIds(richSchema.node('doc', null, [block]));
}

const ID_TYPES = new Set(Object.values(richSchema.nodes).filter((type) => 'id' in (type.spec.attrs ?? {})));

/**
 * The default parser's tree in the rich schema, node for node: type and mark names are shared and
 * missing attributes take the rich defaults, as reading the tree's JSON would give. Nothing parsed
 * has an id yet, so every node with an `id` attribute gets a fresh one, and each node is created
 * with its content checked, as `withStableIds` would re-create it: one pass instead of a JSON copy
 * and a rebuild.
 */
function toRichNode(node: Node, newId: () => string): Node {
  // Most nodes have no marks; they share the empty set rather than each mapping their own.
  const marks =
    node.marks.length === 0
      ? Mark.none
      : node.marks.map((mark) => richSchema.mark(mark.type.name, mark.attrs));
  if (node.isText) return richSchema.text(node.text ?? '', marks);
  const type = richSchema.nodes[node.type.name];
  if (!type) throw new Error(`The rich schema has no ${node.type.name} node.`);
  const children: Node[] = [];
  for (let i = 0; i < node.childCount; i++) children.push(toRichNode(node.child(i), newId));
  const attrs = ID_TYPES.has(type) ? Object.assign({}, node.attrs, { id: newId() }) : node.attrs;
  return type.createChecked(attrs, Fragment.fromArray(children), marks);
}

// The default parser's tree of tokens its tokenizer already made: the same parser fed those tokens.
function defaultTree(tokens: Token[]): Node {
  const replay = { parse: () => tokens } as unknown as MarkdownIt;
  return new MarkdownParser(defaultMarkdownParser.schema, replay, defaultMarkdownParser.tokens).parse('');
}

/** The default parser's tokens of `markdown`, or null when its tokenizer fails on it. */
export function markdownTokens(markdown: string): Token[] | null {
  try {
    return defaultMarkdownParser.tokenizer.parse(markdown, {});
  } catch {
    return null;
  }
}

/**
 * What `parseMarkdown` gives for `markdown`, from `markdownTokens` of it: for a caller that reads
 * the tokens as well and so tokenizes once.
 */
export function parseMarkdownTokens(markdown: string, tokens: Token[] | null): Node {
  try {
    if (tokens) return toRichNode(defaultTree(tokens), uuidSource());
  } catch {
    // Falls through to the raw document, as for text the tokenizer fails on.
  }
  return rawDocument(markdown, UNPARSED_REASON);
}

/**
 * The rich document of a Markdown body, read by CommonMark rules with HTML off. Never fails: text
 * the parser or the rich schema cannot take becomes one `raw_block` holding the whole input.
 */
export function parseMarkdown(markdown: string): Node {
  try {
    return toRichNode(defaultMarkdownParser.parse(markdown), uuidSource());
  } catch {
    return rawDocument(markdown, UNPARSED_REASON);
  }
}
