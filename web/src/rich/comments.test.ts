import { Transform } from 'prosemirror-transform';
import { describe, expect, it } from 'vitest';
import { mapRichComments } from './comments';
import { richSchema } from './schema';
import type { CommentAnchor } from './types';

// "Hello world": "world" runs from position 7 to 12.
const doc = richSchema.nodeFromJSON({
  type: 'doc',
  content: [{ type: 'paragraph', content: [{ type: 'text', text: 'Hello world' }] }],
});
const put = (tr: Transform, text: string, from: number, to = from) =>
  tr.replaceWith(from, to, richSchema.text(text));

const anchor: CommentAnchor = {
  id: 'c',
  blockId: 'p',
  quote: 'world',
  from: 7,
  to: 12,
  status: 'attached',
  positionSpace: 'prosemirror',
  note: 'kept',
};

describe('mapRichComments', () => {
  it.each([
    ['text typed at the start stays outside', (tr: Transform) => put(tr, 'big ', 7), 11, 16, 'attached'],
    ['text typed at the end stays outside', (tr: Transform) => put(tr, '!', 12), 7, 12, 'attached'],
    ['text before the anchor shifts it', (tr: Transform) => put(tr, 'Oh ', 1), 10, 15, 'attached'],
    ['an edit inside detaches it', (tr: Transform) => put(tr, 'o', 9, 10), 7, 12, 'detached'],
    ['a deletion across detaches it', (tr: Transform) => tr.delete(5, 12), 5, 5, 'detached'],
  ])('%s', (_name, change, from, to, status) => {
    const [mapped] = mapRichComments([anchor], change(new Transform(doc)));
    expect(mapped).toEqual({ ...anchor, from, to, status });
  });

  it('keeps a detached comment detached after its text is restored', () => {
    const edited = put(new Transform(doc), 'W', 7, 8);
    const [detached] = mapRichComments([anchor], edited);
    expect(detached!.status).toBe('detached');
    const restored = put(new Transform(edited.doc), 'w', 7, 8);
    expect(restored.doc.textContent).toBe('Hello world');
    expect(mapRichComments([detached!], restored)).toEqual([detached]);
  });
});
