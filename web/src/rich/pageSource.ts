/** The page Markdown of a document's blocks, written anew only where blocks changed. */
import type { Node } from 'prosemirror-model';
import { editedRun, type EditedRun } from './editedRun';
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
 * Finds the previous companion's stored text of the block with `id`, where that block's JSON text is
 * `json`; a block without one is projected.
 */
type StoredText = (id: string, json: string) => string | undefined;

/**
 * Appends the text of `doc`'s blocks [from, to) to `markdown`, each after a blank line unless it is
 * the document's first, and their ranges to `blocks`; answers the longer Markdown.
 */
function appendBlocks(
  markdown: string,
  blocks: BlockRange[],
  doc: Node,
  [from, to]: [number, number],
  blockTexts: string[],
  stored: StoredText,
): string {
  for (let index = from; index < to; index++) {
    const block = doc.child(index);
    if (index > 0) markdown += '\n\n';
    const start = markdown.length;
    markdown += stored(String(block.attrs.id), blockTexts[index]!) ?? projectBlock(block);
    blocks.push({ id: String(block.attrs.id), from: start, to: markdown.length });
  }
  return markdown;
}

function buildWhole(doc: Node, blockTexts: string[], sourcePrefix: string, stored: StoredText): PageSource {
  const blocks: BlockRange[] = [];
  const markdown = appendBlocks(sourcePrefix, blocks, doc, [0, doc.childCount], blockTexts, stored);
  return { markdown, blocks };
}

/**
 * `last`'s source with the blocks where `doc` differs from `last.doc` written anew: the text before
 * and after them is copied, and the ranges after them move by the change in length.
 */
function buildAfterEdit(
  last: BuiltSource,
  { start, beforeEnd, afterEnd }: EditedRun,
  doc: Node,
  blockTexts: string[],
  stored: StoredText,
): PageSource {
  const old = last.source;
  const blocks = old.blocks.slice(0, start);
  const before = start > 0 ? old.markdown.slice(0, old.blocks[start - 1]!.to) : last.sourcePrefix;
  let markdown = appendBlocks(before, blocks, doc, [start, afterEnd], blockTexts, stored);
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
function storedSinceLast(
  last: BuiltSource,
  { start, beforeEnd }: EditedRun,
  previous: Companion | null,
): StoredText | null {
  if (previous === last.previous) return storedIn(previous);
  if (previous === null || previous !== last.written) return null;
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
  const last = lastBuilt?.sourcePrefix === sourcePrefix ? lastBuilt : null;
  let source: PageSource | null = null;
  if (last) {
    const run = editedRun(last.doc, doc);
    const stored = storedSinceLast(last, run, previous);
    if (stored) source = buildAfterEdit(last, run, doc, blockTexts, stored);
  }
  source ??= buildWhole(doc, blockTexts, sourcePrefix, storedIn(previous));
  lastBuilt = { doc, sourcePrefix, previous, blockTexts, source, written: null };
  return source;
}

/** Notes that `companion` was written with `source`, the source built last, and passed its checks. */
export function noteSourceWritten(source: PageSource, companion: Companion): void {
  if (lastBuilt?.source === source) lastBuilt.written = companion;
}
