import { Fragment, Mark, type Node } from 'prosemirror-model';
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

/**
 * `doc` with a unique non-empty id on every node that has an `id` attribute. Children are rebuilt
 * before their parent with one set of seen ids, so of two nodes sharing an id the one reached
 * first (deeper first, then document order) keeps it. Fails on an invalid tree, since every node's
 * content is checked. A subtree that keeps all its ids is returned as it is rather than re-created
 * (nodes are immutable), so saving an edited page re-creates nothing unless an id has to change.
 */
export function withStableIds(doc: Node): Node {
  const seen = new Set<string>();
  const newId = uuidSource();
  const rebuild = (node: Node): Node => {
    if (node.isText) return node;
    const known = keptIds.get(node);
    if (known?.every((id) => !seen.has(id))) {
      for (const id of known) seen.add(id);
      return node;
    }
    const children: Node[] = [];
    node.content.forEach((child) => children.push(rebuild(child)));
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
  };
  return rebuild(doc);
}
