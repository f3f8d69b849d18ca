import type { Node } from 'prosemirror-model';
import { parseWithBlocks, sourceBlockRanges } from './blockRanges';
import { refreshComments } from './comments';
import type { JsonObject } from './json';
import { plainSourceOf } from './plainSource';
import { richSchema } from './schema';
import { splitSourcePrefix } from './sourcePrefix';
import { withStableIds } from './stableIds';
import type { BlockRange, CommentAnchor, Companion, DetachedItem, RichSession } from './types';
import { richWarnings } from './warnings';

const DETACHED_REASON =
  'The source projection changed or became ambiguous. Review this prior rich block before restoring it.';
const REVIEW_WARNING =
  'Some rich structures need review after the external Markdown edit. Their previous snapshots remain available.';

interface ChangedRegion {
  start: number; // common prefix length
  oldEnd: number;
  delta: number;
}

function changedRegion(before: string, after: string): ChangedRegion {
  let start = 0;
  const shorter = Math.min(before.length, after.length);
  while (start < shorter && before[start] === after[start]) start++;
  let suffix = 0;
  while (suffix < shorter - start && before[before.length - 1 - suffix] === after[after.length - 1 - suffix])
    suffix++;
  return { start, oldEnd: before.length - suffix, delta: after.length - before.length };
}

// The one place `text` occurs in `markdown` (overlaps counted), or null for none or several.
function singleOccurrence(markdown: string, text: string): number | null {
  const first = markdown.indexOf(text);
  return first !== -1 && markdown.indexOf(text, first + 1) === -1 ? first : null;
}

function candidateStart(
  range: BlockRange,
  region: ChangedRegion,
  markdown: string,
  text: string,
): number | null {
  if (range.to <= region.start) return range.from;
  if (range.from >= region.oldEnd) return range.from + region.delta;
  return singleOccurrence(markdown, text);
}

interface KeptBlock {
  node: Node;
  from: number;
  to: number;
}

function topLevelById(doc: Node): Map<string, { node: Node; pos: number }> {
  const found = new Map<string, { node: Node; pos: number }>();
  doc.forEach((node, pos) => {
    const id = node.attrs.id;
    if (typeof id === 'string' && !found.has(id)) found.set(id, { node, pos });
  });
  return found;
}

// Places each stored block where its exact text now stands as a whole block, or detaches it.
function placeBlocks(
  oldDoc: Node,
  companion: Companion,
  markdown: string,
  newRanges: { from: number; to: number }[],
) {
  const region = changedRegion(companion.sourceMarkdown, markdown);
  const oldBlocks = topLevelById(oldDoc);
  const kept: KeptBlock[] = [];
  const detached: DetachedItem[] = [];
  for (const range of companion.blocks) {
    const block = oldBlocks.get(range.id);
    if (!block) continue;
    const text = companion.sourceMarkdown.slice(range.from, range.to);
    const start = candidateStart(range, region, markdown, text);
    const end = start === null ? -1 : start + text.length;
    const placed =
      start !== null &&
      markdown.slice(start, end) === text &&
      newRanges.some((r) => r.from === start) &&
      newRanges.some((r) => r.to === end) &&
      !kept.some((k) => k.from < end && start < k.to);
    if (placed) kept.push({ node: block.node, from: start, to: end });
    else
      detached.push({
        id: range.id,
        reason: DETACHED_REASON,
        previousNode: block.node.toJSON() as JsonObject,
      });
  }
  return { kept: kept.sort((a, b) => a.from - b.from), detached };
}

// The new document: kept blocks in place, every non-blank stretch between them parsed afresh.
function rebuild(oldDoc: Node, markdown: string, prefixLength: number, kept: KeptBlock[]) {
  const blocks: Node[] = [];
  const ranges: { from: number; to: number }[] = [];
  const addText = (from: number, to: number) => {
    const text = markdown.slice(from, to);
    if (/^\s*$/.test(text)) return;
    const parsed = parseWithBlocks(text, from);
    parsed.doc.forEach((node) => blocks.push(node));
    ranges.push(...parsed.blocks);
  };
  let position = prefixLength;
  for (const block of kept) {
    addText(position, block.from);
    blocks.push(block.node);
    ranges.push({ from: block.from, to: block.to });
    position = block.to;
  }
  addText(position, markdown.length);
  const content = blocks.length > 0 ? blocks : [richSchema.nodes.paragraph.create()];
  const doc = withStableIds(richSchema.node('doc', oldDoc.attrs, content));
  // Ids are read back after `withStableIds`, which may have renamed a clashing block.
  const blockRanges: BlockRange[] = ranges.map((range, i) => ({
    id: String(doc.child(i).attrs.id),
    ...range,
  }));
  return { doc, blockRanges };
}

// Comments move with their block; one whose block is gone is detached, then every quote is checked.
function moveComments(oldDoc: Node, newDoc: Node, comments: CommentAnchor[]): CommentAnchor[] {
  const newBlocks = topLevelById(newDoc);
  const moved = comments.map((anchor) => {
    let home: { node: Node; pos: number } | undefined;
    oldDoc.forEach((node, pos) => {
      if (pos <= anchor.from && anchor.from <= pos + node.nodeSize) home = { node, pos };
    });
    const target = home && newBlocks.get(String(home.node.attrs.id));
    if (!home || !target) return { ...anchor, status: 'detached' as const };
    const shift = target.pos - home.pos;
    return { ...anchor, from: anchor.from + shift, to: anchor.to + shift };
  });
  return refreshComments(newDoc, moved);
}

/**
 * The session of a page whose Markdown was edited outside the rich editor: stored blocks whose
 * exact text still stands as a block keep their rich form, the rest of the text is parsed anew,
 * and a stored block that cannot be placed exactly is kept as a detached item, never dropped.
 */
export function rebaseRichDocument(markdown: string, companion: Companion, oldDoc: Node): RichSession {
  const { prefix, body } = splitSourcePrefix(markdown);
  const newRanges = sourceBlockRanges(body).map((r) => ({
    from: r.from + prefix.length,
    to: r.to + prefix.length,
  }));
  const placed = placeBlocks(oldDoc, companion, markdown, newRanges);
  const { doc, blockRanges } = rebuild(oldDoc, markdown, prefix.length, placed.kept);
  const detached = [...companion.detached, ...placed.detached];
  const warnings = richWarnings(doc);
  if (placed.detached.length > 0) warnings.push(REVIEW_WARNING);
  return {
    doc,
    companion,
    comments: moveComments(oldDoc, doc, companion.comments),
    detached,
    status: detached.length > 0 ? 'recovery' : 'rebased',
    warnings,
    sourcePrefix: prefix,
    plainSource: plainSourceOf(markdown, doc, blockRanges),
  };
}
