import { Fragment, Mark, type Node } from 'prosemirror-model';
import { editedRun } from './editedRun';
import { uuidSource } from './uuidSource';

// True when re-creating `node` from `children` would give a node equal to it: the same children,
// no two neighbouring text nodes that a fragment would join, and marks already in rank order.
function unchanged(node: Node, children: Node[]): boolean {
  for (let i = 0; i < children.length; i++) {
    const child = children[i]!;
    if (child !== node.child(i)) return false;
    const before = children[i - 1];
    if (before?.isText && child.isText && before.sameMarkup(child)) return false;
  }
  return node.marks.length < 2 || Mark.sameSet(Mark.setFrom(node.marks), node.marks);
}

// The ids in each subtree that came back as it was: all unique and non-empty, and every node valid.
// Nodes are immutable, so such a subtree comes back as it is again wherever none of its ids has been
// seen, and is not walked again; an edited page's untouched blocks cost a look at their ids.
const keptIds = new WeakMap<Node, string[]>();

// The ids of `node`, which keeps its id, and of its children, which came back as they were.
function subtreeIds(node: Node): string[] {
  const ids: string[] = [];
  node.forEach((child) => {
    if (!child.isText) for (const id of keptIds.get(child)!) ids.push(id);
  });
  if ('id' in node.attrs) ids.push(String(node.attrs.id));
  return ids;
}

// The last document a save's ids came back for as they were, with the set of all its ids. The
// editor saves after every keystroke, and each save's document shares all but a block or two with
// the one before it, so those blocks are all the next save looks at.
let lastKept: { doc: Node; ids: Set<string> } | null = null;

// An id given by the walk below is never kept: a block that needs one is walked again with the
// whole document.
const unusedId = () => '';

// The ids of a top-level block that comes back as it is on its own, or null.
function blockIds(block: Node): string[] | null {
  const known = keptIds.get(block);
  if (known) return known;
  return walkIds(block, new Set(), unusedId) === block ? keptIds.get(block)! : null;
}

/**
 * `doc` itself when it differs from the last kept document only in a run of top-level blocks whose
 * ids are unique and taken by no other block: then every id stays where it is, as a walk of the
 * whole document would find. Null when a walk is needed.
 */
function keptAfterEdit(doc: Node): Node | null {
  if (!lastKept) return null;
  const { doc: before, ids } = lastKept;
  if (doc === before) return doc;
  if (doc.type !== before.type || 'id' in doc.attrs || doc.marks.length > 0) return null;
  const { start, beforeEnd, afterEnd } = editedRun(before, doc);
  // Looking at an edit's ids costs more per block than a walk that finds them kept, so an edit of
  // much of the page (or another page sharing little with it) is walked.
  if (beforeEnd - start + (afterEnd - start) > doc.childCount / 4) return null;
  const removed = new Set<string>();
  for (let i = start; i < beforeEnd; i++) {
    const known = keptIds.get(before.child(i));
    if (!known) return null;
    for (const id of known) removed.add(id);
  }
  const added = new Set<string>();
  for (let i = start; i < afterEnd; i++) {
    const blockOwn = blockIds(doc.child(i));
    if (!blockOwn) return null;
    for (const id of blockOwn) {
      if (added.has(id) || (ids.has(id) && !removed.has(id))) return null;
      added.add(id);
    }
  }
  if (!doc.type.validContent(doc.content)) return null;
  for (const id of removed) ids.delete(id);
  for (const id of added) ids.add(id);
  lastKept = { doc, ids };
  return doc;
}

// Rebuilds `node` with `seen` holding the ids already taken, giving new ones from `newId`.
function walkIds(node: Node, seen: Set<string>, newId: () => string): Node {
  if (node.isText) return node;
  const known = keptIds.get(node);
  if (known?.every((id) => !seen.has(id))) {
    for (const id of known) seen.add(id);
    return node;
  }
  const children: Node[] = [];
  node.content.forEach((child) => children.push(walkIds(child, seen, newId)));
  const id: unknown = node.attrs.id;
  const keepsId = !('id' in node.attrs) || (typeof id === 'string' && id !== '' && !seen.has(id));
  const attrs = keepsId ? node.attrs : { ...node.attrs, id: newId() };
  if ('id' in attrs) seen.add(String(attrs.id));
  if (keepsId && unchanged(node, children) && node.type.validContent(node.content)) {
    keptIds.set(node, subtreeIds(node));
    return node;
  }
  // Throws the content check's error for invalid content.
  return node.type.createChecked(attrs, Fragment.fromArray(children), node.marks);
}

/**
 * `doc` with a unique non-empty id on every node that has an `id` attribute. Children are rebuilt
 * before their parent with one set of seen ids, so of two nodes sharing an id the one reached
 * first (deeper first, then document order) keeps it. Fails on an invalid tree, since every node's
 * content is checked. A subtree that keeps all its ids is returned as it is rather than re-created
 * (nodes are immutable), so saving an edited page re-creates nothing unless an id has to change.
 */
export function withStableIds(doc: Node): Node {
  const kept = keptAfterEdit(doc);
  if (kept) return kept;
  const seen = new Set<string>();
  const result = walkIds(doc, seen, uuidSource());
  lastKept = { doc: result, ids: seen };
  return result;
}
