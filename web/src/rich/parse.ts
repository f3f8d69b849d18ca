import type { Node } from 'prosemirror-model';
import { defaultMarkdownParser } from 'prosemirror-markdown';
import { richSchema } from './schema';
import { withStableIds } from './stableIds';

const UNPARSED_REASON =
  'This Markdown is retained verbatim; it needs a supported rich parser before editing.';

/** A document of one `raw_block` holding `source`, with the given reason or the schema's default. */
export function rawDocument(source: string, reason?: string): Node {
  const block = richSchema.nodes.raw_block.create(reason === undefined ? { source } : { source, reason });
  return withStableIds(richSchema.node('doc', null, [block]));
}

/**
 * The rich document of a Markdown body, read by CommonMark rules with HTML off. Never fails: text
 * the parser or the rich schema cannot take becomes one `raw_block` holding the whole input.
 */
export function parseMarkdown(markdown: string): Node {
  try {
    // The default parser's schema shares the rich schema's type names, so JSON carries the tree
    // across and missing attributes take the rich defaults.
    const parsed = defaultMarkdownParser.parse(markdown);
    return withStableIds(richSchema.nodeFromJSON(parsed.toJSON()));
  } catch {
    return rawDocument(markdown, UNPARSED_REASON);
  }
}
