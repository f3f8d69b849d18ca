import type { Node } from 'prosemirror-model';

/**
 * Where two documents' top-level blocks differ: `after`'s blocks [start, afterEnd) stand where
 * `before` has [start, beforeEnd), and the blocks before and after that run are the same node
 * objects in both. Nodes are immutable and an edit shares every untouched block with the document
 * before it, so after typing the run is one block long.
 */
export interface EditedRun {
  start: number;
  beforeEnd: number;
  afterEnd: number;
}

export function editedRun(before: Node, after: Node): EditedRun {
  const shorter = Math.min(before.childCount, after.childCount);
  let start = 0;
  while (start < shorter && before.child(start) === after.child(start)) start++;
  let kept = 0;
  while (
    kept < shorter - start &&
    before.child(before.childCount - 1 - kept) === after.child(after.childCount - 1 - kept)
  )
    kept++;
  return { start, beforeEnd: before.childCount - kept, afterEnd: after.childCount - kept };
}
