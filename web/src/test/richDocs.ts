/** Small rich documents and selections for the command tests. */
import type { Node } from 'prosemirror-model';
import { history } from 'prosemirror-history';
import { EditorState, TextSelection, type Transaction } from 'prosemirror-state';

import { richSchema } from '../rich/schema';
import type { RichCommandTarget } from '../rich/commands/runRichCommand';

const { nodes } = richSchema;

/** A paragraph of `text`. */
export const p = (text = '') => nodes.paragraph.create(null, text ? richSchema.text(text) : null);
/** A list item holding a paragraph of `text`. */
export const li = (text: string) => nodes.list_item.create(null, p(text));
/** A bullet list of the items. */
export const ul = (...items: Node[]) => nodes.bullet_list.create({ id: 'list', tight: true }, items);
/** An ordered list of the items. */
export const ol = (...items: Node[]) =>
  nodes.ordered_list.create({ id: 'list', order: 4, tight: true }, items);
/** A document of the blocks. */
export const doc = (...blocks: Node[]) => nodes.doc.create(null, blocks);

function positionOf(root: Node, text: string): number {
  let found = -1;
  root.descendants((node, pos) => {
    if (found >= 0) return false;
    const at = node.isText ? (node.text ?? '').indexOf(text) : -1;
    if (at >= 0) found = pos + at;
    return true;
  });
  if (found < 0) throw new Error(`no "${text}" in the document`);
  return found;
}

/** An editor on `root` with the selection over the first `text` (a cursor before it when `cursor`). */
export function editorOn(
  root: Node,
  text: string,
  cursor = false,
): RichCommandTarget & { state: EditorState } {
  const from = positionOf(root, text);
  return editorAt(root, from, cursor ? from : from + text.length);
}

/** An editor on `root` with the selection from `from` to `to`. */
export function editorAt(root: Node, from: number, to = from): RichCommandTarget & { state: EditorState } {
  const base = EditorState.create({ doc: root, plugins: [history()] });
  const editor = {
    state: base.apply(base.tr.setSelection(TextSelection.create(root, from, to))),
    dispatch(tr: Transaction) {
      editor.state = editor.state.apply(tr);
    },
  };
  return editor;
}
