import type { Node } from 'prosemirror-model';
import type { Transform } from 'prosemirror-transform';
import type { CommentAnchor } from './types';

// The anchored text as a comment quotes it: blocks separated by a newline.
function quotedText(doc: Node, from: number, to: number): string {
  return doc.textBetween(from, to, '\n');
}

function detach(anchor: CommentAnchor): CommentAnchor {
  return { ...anchor, status: 'detached' };
}

/**
 * Detaches every anchor whose range no longer holds its quote in `doc`; never re-attaches one, so
 * a comment whose text was edited away stays detached when the text comes back.
 */
export function refreshComments(doc: Node, anchors: CommentAnchor[]): CommentAnchor[] {
  return anchors.map((anchor) =>
    anchor.from <= anchor.to &&
    anchor.to <= doc.content.size &&
    quotedText(doc, anchor.from, anchor.to) === anchor.quote
      ? anchor
      : detach(anchor),
  );
}

/**
 * The anchors after a transaction: text typed at either edge stays outside the range, and an
 * anchor whose ends were deleted across or whose text no longer equals its quote is detached.
 * Detached anchors pass unchanged.
 */
export function mapRichComments(anchors: CommentAnchor[], transaction: Transform): CommentAnchor[] {
  return anchors.map((anchor) => {
    if (anchor.status === 'detached') return anchor;
    const start = transaction.mapping.mapResult(anchor.from, 1);
    const end = transaction.mapping.mapResult(anchor.to, -1);
    const from = Math.min(start.pos, end.pos);
    const to = Math.max(start.pos, end.pos);
    const lost =
      start.deletedAcross || end.deletedAcross || quotedText(transaction.doc, from, to) !== anchor.quote;
    return { ...anchor, from, to, status: lost ? 'detached' : 'attached' };
  });
}
