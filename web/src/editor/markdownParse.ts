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
 * so a page of any length is taken in a few dozen pieces. The cuts say nothing false: the old
 * tree is valid on both sides of each, and a few blocks around each are parsed again.
 */
import { markdown, markdownLanguage } from '@codemirror/lang-markdown';
import { Language, LanguageSupport } from '@codemirror/language';
import type { LanguageDescription } from '@codemirror/language';
import { type Input, Parser, type PartialParse, TreeFragment } from '@lezer/common';
import type { MarkdownExtension } from '@lezer/markdown';

/** The first cut; smaller reusable regions are taken whole. */
const FIRST_CUT = 2048;

/** The reusable regions cut at FIRST_CUT · 2^k, each piece keeping the old tree. */
export function cutFragments(fragments: readonly TreeFragment[]): readonly TreeFragment[] {
  let cut = false;
  const out: TreeFragment[] = [];
  for (const fragment of fragments) {
    let from = fragment.from;
    let openStart = fragment.openStart;
    for (let at = FIRST_CUT; at < fragment.to; at *= 2) {
      if (at <= from) continue;
      out.push(new TreeFragment(from, at, fragment.tree, fragment.offset, openStart, false));
      from = at;
      openStart = false;
      cut = true;
    }
    out.push(from === fragment.from ? fragment : new TreeFragment(from, fragment.to, fragment.tree, fragment.offset, openStart, fragment.openEnd));
  }
  return cut ? out : fragments;
}

/** Runs `inner` with the reusable regions cut as above. */
export class SteadyReuseParser extends Parser {
  constructor(readonly inner: Parser) {
    super();
  }

  createParse(input: Input, fragments: readonly TreeFragment[], ranges: ReadonlyArray<{ from: number; to: number }>): PartialParse {
    return this.inner.startParse(input, cutFragments(fragments), ranges);
  }
}

export interface MarkdownConfig {
  extensions: MarkdownExtension;
  codeLanguages: readonly LanguageDescription[];
}

/** GitHub-flavoured Markdown with the given extensions and code languages. */
export function markdownSupport(config: MarkdownConfig): LanguageSupport {
  const support = markdown({ base: markdownLanguage, extensions: config.extensions, codeLanguages: config.codeLanguages });
  const language = new Language(support.language.data, new SteadyReuseParser(support.language.parser), [], support.language.name);
  return new LanguageSupport(language, support.support);
}
