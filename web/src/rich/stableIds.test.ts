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

describe('withStableIds after one edit of the document it saw last', () => {
  const para = (id: string, text = id) =>
    richSchema.nodeFromJSON({ type: 'paragraph', attrs: { id }, content: [{ type: 'text', text }] });
  const blocks = ['p1', 'p2', 'p3', 'p4'].map((id) => para(id));
  const all = new Set(['p1', 'p2', 'p3', 'p4', 'q', 'q1', 'x']);
  // Untouched blocks after the edited ones, so that an edit is a small part of the page (an edit of
  // much of it is walked whole); their ids are left out of the results.
  const rest = Array.from({ length: 12 }, (_, i) => para(`rest${i}`));
  const page = (first: Node[]) => doc([...first, ...rest]);
  const firstIds = (result: Node) => ids(result, all).slice(0, -rest.length);

  // Each edit is applied to the document saved just before it, which is what an editor saves next.
  it.each<[string, (before: Node[]) => Node[], string[]]>([
    ['a block retyped', (b) => [b[0]!, para('p2', 'typed'), b[2]!, b[3]!], ['p1', 'p2', 'p3', 'p4']],
    [
      'a block inserted with a new id',
      (b) => [b[0]!, para('x'), ...b.slice(1)],
      ['p1', 'x', 'p2', 'p3', 'p4'],
    ],
    ['a block removed', (b) => [b[0]!, b[2]!, b[3]!], ['p1', 'p3', 'p4']],
    [
      'a block replaced by one taking its id',
      (b) => [b[0]!, para('p2', 'other'), b[2]!, b[3]!],
      ['p1', 'p2', 'p3', 'p4'],
    ],
    [
      'a block taking the id of a later block',
      (b) => [b[0]!, para('p4'), b[2]!, b[3]!],
      ['p1', 'p4', 'p3', 'new'],
    ],
    [
      'a block taking the id of an earlier block',
      (b) => [b[0]!, b[1]!, para('p1'), b[3]!],
      ['p1', 'p2', 'new', 'p4'],
    ],
    ['two new blocks sharing an id', (b) => [b[0]!, para('x'), para('x'), b[3]!], ['p1', 'x', 'new', 'p4']],
    [
      'a new block sharing an id inside itself',
      (b) => [quote('q', 'q'), ...b.slice(1)],
      ['new', 'q', 'p2', 'p3', 'p4'],
    ],
    ['an untouched block moved', (b) => [b[3]!, b[0]!, b[1]!, b[2]!], ['p4', 'p1', 'p2', 'p3']],
    ['an untouched block copied', (b) => [b[0]!, b[1]!, b[0]!, b[3]!], ['p1', 'p2', 'new', 'p4']],
  ])('%s gives the ids a walk of the whole document gives', (_name, edit, expected) => {
    withStableIds(page(blocks));
    const edited = page(edit(blocks));
    const result = withStableIds(edited);
    const fresh = withStableIds(richSchema.nodeFromJSON(edited.toJSON()));
    expect(firstIds(result)).toEqual(expected);
    expect(firstIds(fresh)).toEqual(expected);
    expect(result === edited).toBe(!expected.includes('new'));
  });

  it('keeps following a run of edits, each from the last', () => {
    let current = page(blocks);
    withStableIds(current);
    for (const [index, id] of [
      [1, 'x'],
      [2, 'p1'],
      [0, 'p3'],
    ] as const) {
      const next: Node[] = [];
      current.forEach((block) => next.push(block));
      next[index] = para(id, `edited ${id}`);
      const edited = doc(next);
      current = withStableIds(edited);
      expect(firstIds(current)).toEqual(firstIds(withStableIds(richSchema.nodeFromJSON(edited.toJSON()))));
    }
    expect(firstIds(current)).toEqual(['p3', 'x', 'new', 'p4']);
  });

  it('fails on an edited block with invalid content as a whole walk does', () => {
    withStableIds(page(blocks));
    const invalid = richSchema.nodes.blockquote.create({ id: 'q' }, [richSchema.text('loose text')]);
    const edited = page([blocks[0]!, invalid, ...blocks.slice(2)]);
    expect(() => withStableIds(edited)).toThrow(/Invalid content for node blockquote/);
  });
});
