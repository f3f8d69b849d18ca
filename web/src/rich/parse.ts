import type MarkdownIt from 'markdown-it';
import type { Token } from 'markdown-it';
import type { Node } from 'prosemirror-model';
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

type TokenRule = (typeof defaultMarkdownParser.tokens)[string];

// The attributes a token rule gives, read as the parser reads them.
function ruleAttrs(
  rule: TokenRule,
  token: Token,
  tokens: Token[],
  i: number,
): Record<string, unknown> | null {
  if (rule.getAttrs) return rule.getAttrs(token, tokens, i) ?? null;
  return (rule.attrs as Record<string, unknown> | null | undefined) ?? null;
}

// The id source of the parse under way; parses run one at a time on the page's thread.
let nextId: () => string = uuidSource();

// The default parser's token rules over the rich schema, which shares their node and mark names:
// every node with an `id` attribute gets a fresh one as it is opened. The tree is built once, in the
// rich schema, rather than built in the default schema and copied.
const RICH_TOKENS: Record<string, TokenRule> = Object.fromEntries(
  Object.entries(defaultMarkdownParser.tokens).map(([name, rule]) => {
    const typeName = rule.block ?? rule.node;
    const type = typeName === undefined ? undefined : richSchema.nodes[typeName];
    if (!type || !ID_TYPES.has(type)) return [name, rule];
    // A rule's own getAttrs makes a new object per token, which takes the id as it is; fixed
    // attributes are shared between tokens and are copied.
    const getAttrs: TokenRule['getAttrs'] = rule.getAttrs
      ? (token, tokens, i) => Object.assign(rule.getAttrs!(token, tokens, i) ?? {}, { id: nextId() })
      : (token, tokens, i) => ({ ...ruleAttrs(rule, token, tokens, i), id: nextId() });
    const withId: TokenRule = { ...rule, getAttrs };
    return [name, withId];
  }),
);

// A list item whose first block is not a paragraph: the default schema takes it, the rich one does
// not, and the parser would fill an empty paragraph in rather than refuse it.
function hasItemWithoutLeadingParagraph(tokens: Token[]): boolean {
  for (let i = 0; i < tokens.length; i++) {
    if (tokens[i]!.type !== 'list_item_open') continue;
    const next = tokens[i + 1]?.type;
    if (next !== 'paragraph_open' && next !== 'list_item_close') return true;
  }
  return false;
}

// The rich tree of tokens the tokenizer already made. Throws where the rich schema cannot take the
// tree: the caller keeps the text as a raw block then. Every other tree the tokens make is valid in
// the rich schema (its content rules take what CommonMark yields, and only code blocks refuse marks,
// which the tokens never put there), so the tree is not checked again node by node.
function richTree(tokens: Token[]): Node {
  if (hasItemWithoutLeadingParagraph(tokens)) throw new Error('A list item must begin with a paragraph.');
  const replay = { parse: () => tokens } as unknown as MarkdownIt;
  nextId = uuidSource();
  return new MarkdownParser(richSchema, replay, RICH_TOKENS).parse('');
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
    if (tokens) return richTree(tokens);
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
  return parseMarkdownTokens(markdown, markdownTokens(markdown));
}
