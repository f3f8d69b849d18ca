/** The page Markdown of a document's blocks, written anew only where blocks changed. */
import type { Node } from 'prosemirror-model';
import { editedRun } from './editedRun';
import { projectNode } from './project';
import { reusableBlocks } from './reusableBlocks';
import type { BlockRange, Companion } from './types';

/** A page's Markdown and the range of each top-level block in it. */
export interface PageSource {
  markdown: string;
  blocks: BlockRange[];
}

// The projection of each top-level block node. Nodes are immutable and an edit shares every
// untouched block with the document before it, so a page without a stored companion (a long page
// whose saves are refused keeps none) projects only its edited block again on the next save.
const projectedBlocks = new WeakMap<Node, string>();

function projectBlock(block: Node): string {
  let text = projectedBlocks.get(block);
  if (text === undefined) {
    text = projectNode(block);
    projectedBlocks.set(block, text);
  }
  return text;
}

/** A source as built: from which document, prefix and previous companion, and the blocks' JSON texts. */
interface BuiltSource {
  doc: Node;
  sourcePrefix: string;
  previous: Companion | null;
  blockTexts: string[];
  source: PageSource;
  /** The companion a save wrote with this source, once it passed its checks. */
  written: Companion | null;
}

// The last source built. The next save (the same page after a keystroke) differs from it in a
// block or two, and writes only those; the rest of the Markdown is copied as it is.
let lastBuilt: BuiltSource | null = null;

/**
 * The text of an edited block: the previous companion's stored text of the block with its id where
 * its JSON is unchanged, else its projection. `stored` finds that text.
 */
type StoredText = (id: string, json: string) => string | undefined;

function blockText(block: Node, json: string, stored: StoredText): string {
  return stored(String(block.attrs.id), json) ?? projectBlock(block);
}

// Unchanged blocks keep their stored text; changed ones are projected and joined by a blank line.
function buildWhole(doc: Node, blockTexts: string[], sourcePrefix: string, stored: StoredText): PageSource {
  let markdown = sourcePrefix;
  const blocks: BlockRange[] = [];
  doc.forEach((block, _offset, index) => {
    if (index > 0) markdown += '\n\n';
    const from = markdown.length;
    markdown += blockText(block, blockTexts[index]!, stored);
    blocks.push({ id: String(block.attrs.id), from, to: markdown.length });
  });
  return { markdown, blocks };
}

/**
 * `last`'s source with the blocks where `doc` differs from `last.doc` written anew: the text before
 * and after them is copied, and the ranges after them move by the change in length.
 */
function buildAfterEdit(last: BuiltSource, doc: Node, blockTexts: string[], stored: StoredText): PageSource {
  const { start, beforeEnd, afterEnd } = editedRun(last.doc, doc);
  const old = last.source;
  const blocks = old.blocks.slice(0, start);
  let markdown = start > 0 ? old.markdown.slice(0, old.blocks[start - 1]!.to) : last.sourcePrefix;
  for (let index = start; index < afterEnd; index++) {
    const block = doc.child(index);
    if (index > 0) markdown += '\n\n';
    const from = markdown.length;
    markdown += blockText(block, blockTexts[index]!, stored);
    blocks.push({ id: String(block.attrs.id), from, to: markdown.length });
  }
  if (beforeEnd < old.blocks.length) {
    if (afterEnd > 0) markdown += '\n\n';
    const shift = markdown.length - old.blocks[beforeEnd]!.from;
    markdown += old.markdown.slice(old.blocks[beforeEnd]!.from);
    for (let index = beforeEnd; index < old.blocks.length; index++) {
      const range = old.blocks[index]!;
      blocks.push({ id: range.id, from: range.from + shift, to: range.to + shift });
    }
  }
  return { markdown, blocks };
}

/**
 * The stored texts a save that builds on `last` may reuse, when `previous` is the companion `last`
 * was built on or the one a save wrote from it; null otherwise. A companion written from `last`
 * stores `last`'s text for each of its blocks, so an edited block can find its stored text only
 * among the blocks the edit replaced: every other id is held by a block outside the edit.
 */
function storedSinceLast(last: BuiltSource, doc: Node, previous: Companion | null): StoredText | null {
  if (previous === last.previous) return storedIn(previous);
  if (previous === null || previous !== last.written) return null;
  const { start, beforeEnd } = editedRun(last.doc, doc);
  const replaced = new Map<string, { json: string; text: string }>();
  for (let index = start; index < beforeEnd; index++) {
    const range = last.source.blocks[index]!;
    replaced.set(range.id, {
      json: last.blockTexts[index]!,
      text: last.source.markdown.slice(range.from, range.to),
    });
  }
  return (id, json) => {
    const block = replaced.get(id);
    return block?.json === json ? block.text : undefined;
  };
}

function storedIn(previous: Companion | null): StoredText {
  const reusable = reusableBlocks(previous);
  return (id, json) => {
    const block = reusable.get(id);
    return block?.json === json ? block.text : undefined;
  };
}

/**
 * The page Markdown of `doc`, whose top-level blocks have unique ids and the JSON texts
 * `blockTexts`: `sourcePrefix`, then each block's text, joined by blank lines. A block whose JSON
 * is the same as the block with its id in `previous` keeps that companion's stored text; every
 * other block is projected.
 */
export function buildPageSource(
  doc: Node,
  blockTexts: string[],
  sourcePrefix: string,
  previous: Companion | null,
): PageSource {
  const last = lastBuilt;
  const stored = last && last.sourcePrefix === sourcePrefix ? storedSinceLast(last, doc, previous) : null;
  const source =
    last && stored
      ? buildAfterEdit(last, doc, blockTexts, stored)
      : buildWhole(doc, blockTexts, sourcePrefix, storedIn(previous));
  lastBuilt = { doc, sourcePrefix, previous, blockTexts, source, written: null };
  return source;
}

/** Notes that `companion` was written with `source`, the source built last, and passed its checks. */
export function noteSourceWritten(source: PageSource, companion: Companion): void {
  if (lastBuilt?.source === source) lastBuilt.written = companion;
}
