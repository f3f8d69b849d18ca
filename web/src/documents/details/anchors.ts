/**
 * Anchors of comments and suggestions: a passage is only posted or applied while the revision's
 * text still holds it exactly where it was chosen, so feedback never lands on different words.
 */
import { DocumentClientError, TEXT_SELECTION_CHANGED } from './documentClientError';
import type { ChosenPassage, CloudRevision, DocumentAnchor } from './documentRecords';

/** True when [from, to) is a range of `content` whose text is `quote`. */
export function rangeHolds(content: string, from: unknown, to: unknown, quote: unknown): boolean {
  return (
    Number.isSafeInteger(from) &&
    Number.isSafeInteger(to) &&
    typeof quote === 'string' &&
    0 <= (from as number) &&
    (from as number) <= (to as number) &&
    (to as number) <= content.length &&
    content.slice(from as number, to as number) === quote
  );
}

/** The anchor for a post on `revision`: the whole document without a passage, else the passage. */
export function anchorFor(
  revision: CloudRevision,
  passage: ChosenPassage | null | undefined,
): DocumentAnchor {
  if (!passage) return { revisionId: revision.id, from: 0, to: 0, quote: '' };
  if (
    passage.contentHash !== revision.contentHash ||
    !rangeHolds(revision.content, passage.from, passage.to, passage.quote)
  )
    throw new DocumentClientError('SELECTION_CHANGED', TEXT_SELECTION_CHANGED);
  return { revisionId: revision.id, from: passage.from, to: passage.to, quote: passage.quote };
}

/** `content` with the anchored range replaced, refused when the range no longer holds its quote. */
export function applyReplacement(
  content: string,
  anchor: { from: number; to: number; quote: string },
  replacement: string,
): string {
  if (!rangeHolds(content, anchor.from, anchor.to, anchor.quote))
    throw new DocumentClientError('SELECTION_CHANGED', TEXT_SELECTION_CHANGED);
  return content.slice(0, anchor.from) + replacement + content.slice(anchor.to);
}
