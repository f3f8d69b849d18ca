import type { Token } from 'markdown-it';
import type { Node } from 'prosemirror-model';
import { defaultMarkdownParser } from 'prosemirror-markdown';
import { markdownTokens, parseMarkdownTokens, rawDocument } from './parse';
import type { BlockRange } from './types';

/** A range [from, to) of Markdown text in UTF-16 units. */
export interface TextRange {
  from: number;
  to: number;
}

const tokenizer = defaultMarkdownParser.tokenizer;

// The parser's block tokens alone: line maps need no inline pass, which is most of a full parse.
// The text is first normalised as the parser's core does before its block pass.
function blockTokens(markdown: string): Token[] {
  const normalised = markdown.replace(/\r\n?|\n/g, '\n').replace(/\0/g, '\uFFFD');
  const tokens: Token[] = [];
  tokenizer.block.parse(normalised, tokenizer, {}, tokens);
  return tokens;
}

// The ranges of the top-level blocks among `tokens`, the block tokens of `markdown` (a full parse's
// tokens list the same blocks, its inline tokens being children of these).
function rangesOfTokens(markdown: string, tokens: Token[]): TextRange[] {
  const lineStarts = [0];
  for (let i = markdown.indexOf('\n'); i !== -1; i = markdown.indexOf('\n', i + 1)) lineStarts.push(i + 1);
  const ranges: TextRange[] = [];
  for (const token of tokens) {
    if (token.level !== 0 || !token.map || token.nesting === -1) continue;
    const [first, next] = token.map;
    const from = lineStarts[first] ?? markdown.length;
    let to = lineStarts[next] ?? markdown.length;
    if (to > from && markdown[to - 1] === '\n') to -= 1;
    ranges.push({ from, to });
  }
  return ranges;
}

/**
 * The range of every top-level block of `markdown` as the parser's own tokenizer finds it: from
 * the start of its first line to the start of the line after its last, less a final line end.
 */
export function sourceBlockRanges(markdown: string): TextRange[] {
  return rangesOfTokens(markdown, blockTokens(markdown));
}

/** A parsed text with the range of each of its top-level blocks in the page. */
export interface ParsedBlocks {
  doc: Node;
  blocks: BlockRange[];
}

/**
 * Parses `markdown`, which starts at `offset` in its page, and pairs each top-level block with
 * its source range. When the tokenizer and the parser disagree on the blocks, the whole text
 * becomes one `raw_block` so no range is ever guessed.
 */
export function parseWithBlocks(markdown: string, offset: number): ParsedBlocks {
  // One tokenizing serves the parse and the ranges.
  const tokens = markdownTokens(markdown);
  let doc = parseMarkdownTokens(markdown, tokens);
  let ranges = tokens ? rangesOfTokens(markdown, tokens) : sourceBlockRanges(markdown);
  if (ranges.length !== doc.childCount) {
    doc = rawDocument(markdown);
    ranges = [{ from: 0, to: markdown.length }];
  }
  const blocks = ranges.map((range, i) => ({
    id: String(doc.child(i).attrs.id),
    from: range.from + offset,
    to: range.to + offset,
  }));
  return { doc, blocks };
}
