import { Fragment, type Node } from 'prosemirror-model';

/**
 * A copy of `doc` in which every node with an `id` attribute has a unique non-empty id. Children
 * are rebuilt before their parent with one set of seen ids, so of two nodes sharing an id the one
 * reached first (deeper first, then document order) keeps it. Fails on an invalid tree, since
 * every node is re-created with its content checked.
 */
export function withStableIds(doc: Node): Node {
  const seen = new Set<string>();
  const rebuild = (node: Node): Node => {
    if (node.isText) return node;
    const children: Node[] = [];
    node.content.forEach((child) => children.push(rebuild(child)));
    let attrs = node.attrs;
    if ('id' in attrs) {
      const kept = typeof attrs.id === 'string' && attrs.id !== '' && !seen.has(attrs.id);
      const nodeId: string = kept ? attrs.id : crypto.randomUUID();
      seen.add(nodeId);
      attrs = { ...attrs, id: nodeId };
    }
    return node.type.createChecked(attrs, Fragment.fromArray(children), node.marks);
  };
  return rebuild(doc);
}
