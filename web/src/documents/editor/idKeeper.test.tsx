import type { Node } from 'prosemirror-model';
import { splitBlock } from 'prosemirror-commands';
import { EditorState, TextSelection } from 'prosemirror-state';
import { act } from 'react';
import { afterEach, describe, expect, it, vi } from 'vitest';

import { richSchema } from '../../rich';
import { change, mountHost, savedPage, type MountedHost } from '../../test/richEditorHost';
import { idKeeper } from './idKeeper';

vi.mock('./createRichView', async (importOriginal) =>
  (await import('../../test/keptRichViews')).keepingRichViews(await importOriginal()),
);

const { nodes } = richSchema;
const para = (id: string | null, text: string) => nodes.paragraph.create({ id }, richSchema.text(text));
const blockIds = (doc: Node) => doc.children.map((block) => block.attrs.id as string);

const editorOn = (doc: Node, readOnly = false) =>
  EditorState.create({ doc, plugins: [idKeeper(() => readOnly)] });
const SECOND = 7; // the position of the second block after a five-letter first one

/** A letter typed at the end of the last block: the keeper has walked the page once since. */
const typedAtEnd = (state: EditorState) => state.apply(state.tr.insertText('!', state.doc.content.size - 1));

describe.each([
  ['a page not edited yet', (state: EditorState) => state],
  ['a page already typed into', typedAtEnd],
])('idKeeper on %s', (_page, before) => {
  const fresh = 'a new id';
  it.each<[string, Node[], (state: EditorState) => EditorState, string[]]>([
    [
      'gives a re-created block its earlier id back',
      [para('a', 'First'), para('b', 'Other')],
      (state) => state.apply(state.tr.setNodeAttribute(SECOND, 'id', null)),
      ['a', 'b'],
    ],
    [
      'gives a copied block a new id and keeps the original',
      [para('a', 'First')],
      (state) => state.apply(state.tr.insert(state.doc.content.size, state.doc.child(0))),
      ['a', fresh],
    ],
    [
      'gives the second half of a split block a new id',
      [para('a', 'Fir st')],
      (state) => {
        const at = state.apply(state.tr.setSelection(TextSelection.create(state.doc, 4)));
        let split = at;
        splitBlock(at, (tr) => {
          split = at.apply(tr);
        });
        return split;
      },
      ['a', fresh],
    ],
    [
      'gives a copy a new id when the block it replaced had other content',
      [para('a', 'First'), para('b', 'Other')],
      (state) => state.apply(state.tr.replaceWith(SECOND, state.doc.content.size, para('a', 'First'))),
      ['a', fresh],
    ],
    [
      'gives an inserted block without an id a new one',
      [para('a', 'First')],
      (state) => state.apply(state.tr.insert(state.doc.content.size, para(null, 'Added'))),
      ['a', fresh],
    ],
  ])('%s', (_name, blocks, edit, expected) => {
    const ids = blockIds(edit(before(editorOn(nodes.doc.create(null, blocks)))).doc);
    expect(ids).toHaveLength(expected.length);
    expect(new Set(ids).size).toBe(ids.length);
    ids.forEach((id, index) => {
      if (expected[index] === fresh) expect(id).toMatch(/^[0-9a-f-]{36}$/);
      else expect(id).toBe(expected[index]);
    });
  });

  it('fixes ids a page opened with at its first edit, even when that edit only types', () => {
    const state = before(editorOn(nodes.doc.create(null, [para('a', 'First'), para('a', 'Same')])));
    const ids = blockIds(typedAtEnd(state).doc);
    expect(ids[0]).toBe('a');
    expect(ids[1]).toMatch(/^[0-9a-f-]{36}$/);
  });

  it('refuses document changes while read-only', () => {
    const state = editorOn(nodes.doc.create(null, [para('a', 'First')]), true);
    expect(state.apply(state.tr.insertText('!', 1)).doc.textContent).toBe('First');
  });
});

describe('RichEditorHost pasted duplicates', () => {
  let host: MountedHost | null = null;
  afterEach(() => {
    host?.rendered.unmount();
    host = null;
  });

  it('gives a pasted copy a new id, and one undo removes the paste with its fix-up', async () => {
    const page = await savedPage('First\n\nSecond');
    host = await mountHost({ markdown: page.markdown, companion: page.companion });
    const view = host.view();
    const before = view.state.doc;
    const [first, second] = blockIds(before);

    change(view, (state) =>
      state.tr.insert(state.doc.content.size, state.doc.child(0)).setMeta('uiEvent', 'paste'),
    );
    const pasted = blockIds(view.state.doc);
    expect(pasted.slice(0, 2)).toEqual([first, second]);
    expect(pasted[2]).toMatch(/^[0-9a-f-]{36}$/);
    expect(new Set(pasted).size).toBe(3);

    act(() => {
      expect(host!.port().run('edit.undo')).toBe(true);
    });
    expect(view.state.doc.eq(before)).toBe(true);
  });
});
