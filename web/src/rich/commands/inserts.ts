/**
 * Rich commands that insert or mark content: nodes that replace the selection (and are scrolled
 * into view), links, text styles, clearing marks and the document layout.
 */
import type { Attrs, Mark, Node } from 'prosemirror-model';
import type { Command } from 'prosemirror-state';

import { richSchema } from '../schema';

/** Replaces the selection with `node`. */
export function insertNode(node: Node): Command {
  return (state, dispatch) => {
    dispatch?.(state.tr.replaceSelectionWith(node).scrollIntoView());
    return true;
  };
}

/** A table of `rows` x `cols`: header cells in the first row, plain cells below, each an empty paragraph. */
export function tableNode(rows: number, cols: number): Node {
  const { table, table_row, table_header, table_cell, paragraph } = richSchema.nodes;
  const row = (cell: typeof table_cell) =>
    table_row.create(
      null,
      Array.from({ length: cols }, () => cell.create(null, paragraph.create())),
    );
  return table.create(
    null,
    Array.from({ length: rows }, (_, index) => row(index === 0 ? table_header : table_cell)),
  );
}

/** Adds `mark` to the selection, or to the stored marks when the selection is empty. */
export function addMark(mark: Mark): Command {
  return (state, dispatch) => {
    const tr = state.tr;
    if (state.selection.empty) tr.addStoredMark(mark);
    else for (const { $from, $to } of state.selection.ranges) tr.addMark($from.pos, $to.pos, mark);
    dispatch?.(tr);
    return true;
  };
}

/** With an empty selection inserts `text` carrying a link to `href`; else links the selection. */
export function insertLink(href: string, text: string): Command {
  const mark = richSchema.mark('link', { href });
  return (state, dispatch) => {
    if (!state.selection.empty) return addMark(mark)(state, dispatch);
    dispatch?.(state.tr.replaceSelectionWith(richSchema.text(text, [mark]), false).scrollIntoView());
    return true;
  };
}

/** Clears the stored marks of an empty selection, else removes every mark in the selection. */
export const clearMarks: Command = (state, dispatch) => {
  const tr = state.tr;
  if (state.selection.empty) tr.setStoredMarks([]);
  else for (const { $from, $to } of state.selection.ranges) tr.removeMark($from.pos, $to.pos);
  dispatch?.(tr);
  return true;
};

/** Merges `members` into the document's `layout` attribute. */
export function mergeLayout(members: Attrs): Command {
  return (state, dispatch) => {
    const layout = (state.doc.attrs.layout ?? {}) as Attrs;
    dispatch?.(state.tr.setDocAttribute('layout', { ...layout, ...members }));
    return true;
  };
}
