import type { Node } from 'prosemirror-model';
import { describe, expect, it } from 'vitest';
import { richSchema } from './schema';
import { withStableIds } from './stableIds';

// A subtree that kept its ids once is not walked again; these documents reuse such subtrees where
// an id of theirs is already taken, which must rename exactly as a first walk does.

const quote = (id: string, inner: string) =>
  richSchema.nodeFromJSON({
    type: 'blockquote',
    attrs: { id },
    content: [{ type: 'paragraph', attrs: { id: inner }, content: [{ type: 'text', text: id }] }],
  });
const doc = (blocks: Node[]) => richSchema.nodes.doc.create(null, blocks);
// Each node's id, or "new" for one that was given a fresh id, depth first.
function ids(result: Node, before: Set<string>): string[] {
  const found: string[] = [];
  result.descendants((node) => {
    if ('id' in node.attrs) found.push(before.has(String(node.attrs.id)) ? String(node.attrs.id) : 'new');
  });
  return found;
}

describe('withStableIds on subtrees it has seen', () => {
  const a = quote('a', 'a1');
  const b = quote('b', 'b1');
  const all = new Set(['a', 'a1', 'b', 'b1', 'c']);

  it.each<[string, () => Node[], string[]]>([
    ['the same subtrees again', () => [a, b], ['a', 'a1', 'b', 'b1']],
    ['one subtree twice', () => [a, a], ['a', 'a1', 'new', 'new']],
    ['a new block taking a seen block id first', () => [quote('c', 'a1'), a], ['c', 'a1', 'a', 'new']],
    ['a new block taking the outer id of a seen one', () => [quote('a', 'c'), a], ['a', 'c', 'new', 'a1']],
    ['seen subtrees swapped', () => [b, a], ['b', 'b1', 'a', 'a1']],
  ])('%s renames as a first walk does', (_name, blocks, expected) => {
    withStableIds(doc([a, b]));
    const seenBefore = withStableIds(doc(blocks()));
    const fresh = withStableIds(richSchema.nodeFromJSON(doc(blocks()).toJSON()));
    expect(ids(seenBefore, all)).toEqual(expected);
    expect(ids(fresh, all)).toEqual(expected);
  });
});
