import { isPlainObject, type JsonValue } from './json';
import { checkStagedRichSize, METADATA_LIMIT_MESSAGE } from './stagedMetadata';
import type { Companion } from './types';
import { NODE_BUDGET, validateRichNode } from './validateNode';

const MAX_ENTRIES = 3_000;
const MAX_BASE_REVISION = 200;
const MAX_QUOTE = 10_000;
const MAX_SNAPSHOT_CHARACTERS = 200_000;

function isRange(from: unknown, to: unknown, end: number): boolean {
  return (
    Number.isSafeInteger(from) &&
    Number.isSafeInteger(to) &&
    0 <= Number(from) &&
    Number(from) <= Number(to) &&
    Number(to) <= end
  );
}

function isText(value: unknown, max = Infinity): value is string {
  return typeof value === 'string' && value.length <= max;
}

function entries(value: unknown): value is unknown[] {
  return Array.isArray(value) && value.length <= MAX_ENTRIES;
}

/**
 * Checks a companion snapshot against the Markdown it must describe and returns a deep copy of
 * it; throws the first problem's sentence. The size check measures the metadata a save would
 * stage with it (`layout` being the journal metadata's, or undefined for none) as the journal
 * measures it. `text`, when given, writes JSON.stringify's text of the snapshot from what the
 * caller already has, and `shortestText` is a length that text is known to reach at least.
 */
export function validateCompanion(
  snapshot: unknown,
  markdown: string,
  layout?: JsonValue,
  text?: () => string,
  shortestText = 0,
): Companion {
  const s = snapshot;
  if (
    !isPlainObject(s) ||
    s.schemaVersion !== 1 ||
    s.engine !== 'prosemirror' ||
    !(typeof s.documentId === 'string' && /^[0-9a-fA-F-]{36}$/.test(s.documentId)) ||
    !isText(s.baseRevision, MAX_BASE_REVISION) ||
    s.sourceMarkdown !== markdown ||
    !(typeof s.sourceHash === 'string' && /^[0-9a-f]{64}$/.test(s.sourceHash))
  ) {
    throw new Error('The rich companion does not match this Markdown revision.');
  }
  validateRichNode(s.doc, 0, { remaining: NODE_BUDGET }, false);
  if (
    !entries(s.blocks) ||
    !s.blocks.every(
      (block) => isPlainObject(block) && isText(block.id) && isRange(block.from, block.to, markdown.length),
    )
  ) {
    throw new Error('Invalid rich block projection.');
  }
  if (!entries(s.comments) || !entries(s.detached)) throw new Error('Invalid rich recovery state.');
  for (const comment of s.comments) {
    if (
      !isPlainObject(comment) ||
      !isText(comment.id) ||
      !isText(comment.blockId) ||
      !isText(comment.quote, MAX_QUOTE) ||
      !isRange(comment.from, comment.to, Number.MAX_SAFE_INTEGER) ||
      (comment.status !== 'attached' && comment.status !== 'detached') ||
      comment.positionSpace !== 'prosemirror'
    ) {
      throw new Error('Invalid rich comment anchor.');
    }
  }
  for (const item of s.detached) {
    if (!isPlainObject(item) || !isText(item.id) || !isText(item.reason))
      throw new Error('Invalid detached rich item.');
    if ('previousNode' in item) validateRichNode(item.previousNode, 0, { remaining: NODE_BUDGET }, true);
  }
  // The copy's text also gives the size checks their measure; a snapshot too long to stage is
  // refused before it is copied.
  if (shortestText > MAX_SNAPSHOT_CHARACTERS) throw new Error(METADATA_LIMIT_MESSAGE);
  const written = text ? text() : JSON.stringify(s);
  if (written.length > MAX_SNAPSHOT_CHARACTERS) throw new Error(METADATA_LIMIT_MESSAGE);
  const copy = JSON.parse(written) as JsonValue;
  checkStagedRichSize(copy, written, layout);
  return copy as unknown as Companion;
}
