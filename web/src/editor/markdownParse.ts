/**
 * The Markdown language of the editor, with a parser that keeps re-parsing after an edit cheap
 * in long pages.
 *
 * After an edit the Markdown block parser takes the unchanged blocks from the previous tree. How
 * large a piece it may take at once grows with the distance from where its current take began,
 * so one take that starts at the top of the page copies every top-level block up to the edit one
 * by one, and the tree is rebalanced over all of them: per keystroke, work in proportion to the
 * number of blocks above the caret. Handing the parser the same reusable regions cut at
 * doubling offsets makes it start a new take at each cut, with pieces a quarter of that offset,
 * so a page of any length is taken in a few dozen pieces. Each cut is moved to the line break
 * before the next top-level block: the parser takes up a piece only for a block that starts
 * after the piece's first character, so there it goes on with the old tree at once, while a cut
 * anywhere else has a block parsed again, which in a page of long paragraphs is most of the work
 * of a keystroke. The cuts say nothing false: the old tree is valid on both sides of each.
 */
import { markdown, markdownLanguage } from '@codemirror/lang-markdown';
import { Language, LanguageSupport } from '@codemirror/language';
import type { LanguageDescription } from '@codemirror/language';
import { type Input, IterMode, Parser, type PartialParse, type Tree, TreeFragment } from '@lezer/common';
import type { MarkdownExtension } from '@lezer/markdown';

/** The first cut; smaller reusable regions are taken whole. */
const FIRST_CUT = 2048;

/** Where the first top-level block at or after `pos` starts in `tree`; null when none does. */
function blockStartFrom(tree: Tree, pos: number): number | null {
  const cursor = tree.cursor(IterMode.IgnoreMounts);
  if (!cursor.childAfter(pos)) return null;
  while (cursor.from < pos) if (!cursor.nextSibling()) return null;
  return cursor.from;
}

/** Where the last top-level block that starts before `pos` starts in `tree`, and the one before it. */
function lastBlockStartsBefore(tree: Tree, pos: number): { last: number; previous: number | null } | null {
  const cursor = tree.cursor(IterMode.IgnoreMounts);
  if (!cursor.childBefore(pos)) return null;
  const last = cursor.from;
  return { last, previous: cursor.prevSibling() ? cursor.from : null };
}

/** How far a block's first line is looked for when deciding whether a change is past it. */
const FIRST_LINE_LOOKAHEAD = 16 * 1024;

/**
 * The reusable regions cut just before the first block that starts from FIRST_CUT · 2^k on, each
 * piece keeping the old tree. A region that ends at a change is also cut before the last block
 * that starts ahead of the change, or before the one above that when the change is in the last
 * one's first line. The parser takes nothing from such a region after its last blank line, since
 * the change may extend the block before it; in a page without blank lines that would be
 * everything from the last cut on. Where a block ends is settled by the line after it, so the
 * blocks ahead of the cut cannot change.
 */
export function cutFragments(fragments: readonly TreeFragment[], input?: Input): readonly TreeFragment[] {
  let cut = false;
  const out: TreeFragment[] = [];
  const piece = (fragment: TreeFragment, from: number, to: number, openStart: boolean) => {
    out.push(new TreeFragment(from, to, fragment.tree, fragment.offset, openStart, false));
    cut = true;
  };
  for (const fragment of fragments) {
    let from = fragment.from;
    let openStart = fragment.openStart;
    for (let at = FIRST_CUT; at < fragment.to; at *= 2) {
      if (at <= from) continue;
      const start = blockStartFrom(fragment.tree, at + fragment.offset);
      if (start === null) break;
      const to = start - 1 - fragment.offset;
      if (to >= fragment.to) break;
      if (to <= from) continue;
      piece(fragment, from, to, openStart);
      from = to;
      openStart = false;
    }
    const blocks = fragment.openEnd
      ? lastBlockStartsBefore(fragment.tree, fragment.to + fragment.offset)
      : null;
    if (blocks) {
      const last = blocks.last - fragment.offset;
      const firstLineDone =
        !!input && input.read(last, Math.min(fragment.to, last + FIRST_LINE_LOOKAHEAD)).includes('\n');
      const settled = firstLineDone
        ? last
        : blocks.previous === null
          ? null
          : blocks.previous - fragment.offset;
      if (settled !== null && settled - 1 > from) {
        piece(fragment, from, settled - 1, openStart);
        from = settled - 1;
        openStart = false;
      }
    }
    out.push(
      from === fragment.from
        ? fragment
        : new TreeFragment(from, fragment.to, fragment.tree, fragment.offset, openStart, fragment.openEnd),
    );
  }
  return cut ? out : fragments;
}

/** Where a paragraph of the page's top level may end early, so that it is parsed in pieces. */
const LONG_PARAGRAPH = 2048;

/** FNV-1a of a line's text: whether a line ends a long paragraph depends on that line alone. */
function lineHash(text: string): number {
  let hash = 0x811c9dc5;
  for (let i = 0; i < text.length; i++) hash = Math.imul(hash ^ text.charCodeAt(i), 0x01000193);
  return hash >>> 0;
}

/**
 * Ends a top-level paragraph longer than LONG_PARAGRAPH before a line that starts with a letter
 * and whose text hashes to 0 mod 4 (at the latest four times that length in). The inline parse
 * of a paragraph is done whole, so without this a page pasted as lines without blank lines
 * between is one paragraph parsed again in full at every keystroke. The lines that end a piece
 * depend on their own text only, so after an edit the pieces below fall where they were and the
 * old tree is taken for them. The cost: inline markup running across such a line is not
 * recognised. Tables are left whole.
 */
export const longParagraphPieces: MarkdownExtension = {
  parseBlock: [
    {
      name: 'LongParagraphPiece',
      endLeaf(cx, line, leaf) {
        if (leaf.content.length < LONG_PARAGRAPH || cx.depth > 1) return false;
        if (!/\p{L}/u.test(line.text.charAt(line.pos))) return false;
        const firstBreak = leaf.content.indexOf('\n');
        if (leaf.content.slice(0, firstBreak < 0 ? leaf.content.length : firstBreak).includes('|'))
          return false;
        return lineHash(line.text) % 4 === 0 || leaf.content.length >= 4 * LONG_PARAGRAPH;
      },
    },
  ],
};

/** Runs `inner` with the reusable regions cut as above. */
export class SteadyReuseParser extends Parser {
  constructor(readonly inner: Parser) {
    super();
  }

  createParse(
    input: Input,
    fragments: readonly TreeFragment[],
    ranges: ReadonlyArray<{ from: number; to: number }>,
  ): PartialParse {
    return this.inner.startParse(input, cutFragments(fragments, input), ranges);
  }
}

export interface MarkdownConfig {
  extensions: MarkdownExtension;
  codeLanguages: readonly LanguageDescription[];
}

/** GitHub-flavoured Markdown with the given extensions and code languages. */
export function markdownSupport(config: MarkdownConfig): LanguageSupport {
  const support = markdown({
    base: markdownLanguage,
    extensions: [config.extensions, longParagraphPieces],
    codeLanguages: config.codeLanguages,
  });
  const language = new Language(
    support.language.data,
    new SteadyReuseParser(support.language.parser),
    [],
    support.language.name,
  );
  return new LanguageSupport(language, support.support);
}
