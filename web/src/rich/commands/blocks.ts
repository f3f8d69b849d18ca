/**
 * Block-level rich commands as ProseMirror commands: changing the type of the selected textblocks,
 * aligning paragraphs, toggling and converting lists, and toggling a quote. Block ids are kept.
 */
import type { Attrs, NodeType } from 'prosemirror-model';
import type { Command } from 'prosemirror-state';
import { liftListItem, wrapInList } from 'prosemirror-schema-list';
import { wrapIn } from 'prosemirror-commands';
import { liftTarget } from 'prosemirror-transform';

import { richSchema } from '../schema';

/** Makes every selected textblock a `type` block with `attrs`, keeping each block's id. */
export function setTextblock(type: NodeType, attrs: Attrs): Command {
  return (state, dispatch) => {
    const targets: Array<{ from: number; to: number }> = [];
    for (const { $from, $to } of state.selection.ranges) {
      state.doc.nodesBetween($from.pos, $to.pos, (node, pos) => {
        if (!node.isTextblock) return true;
        if (!node.hasMarkup(type, type.create({ ...attrs, id: node.attrs.id }).attrs)) {
          const $pos = state.doc.resolve(pos);
          const index = $pos.index();
          if (node.type === type || $pos.parent.canReplaceWith(index, index + 1, type))
            targets.push({ from: pos, to: pos + node.nodeSize });
        }
        return false;
      });
    }
    if (targets.length === 0) return false;
    if (dispatch) {
      const tr = state.tr;
      for (const { from, to } of targets) {
        tr.setBlockType(tr.mapping.map(from), tr.mapping.map(to), type, (old) => ({
          ...attrs,
          id: old.attrs.id,
        }));
      }
      dispatch(tr.scrollIntoView());
    }
    return true;
  };
}

/** Sets `align` on every paragraph in the selection; applies only when one changes. */
export function alignParagraphs(align: string): Command {
  return (state, dispatch) => {
    const tr = state.tr;
    const { from, to } = state.selection;
    state.doc.nodesBetween(from, to, (node, pos) => {
      if (node.type === richSchema.nodes.paragraph && node.attrs.align !== align)
        tr.setNodeAttribute(pos, 'align', align);
      return !node.isTextblock;
    });
    if (!tr.docChanged) return false;
    dispatch?.(tr);
    return true;
  };
}

const LIST_TYPES = [richSchema.nodes.bullet_list, richSchema.nodes.ordered_list];

/**
 * At the nearest bullet or ordered list around the selection start: lifts the item out when the
 * list is of kind `type`, else turns that list into one of kind `type` with its attributes; with
 * no list around, wraps the selection in a `type` list.
 */
export function toggleList(type: NodeType): Command {
  return (state, dispatch) => {
    const { $from } = state.selection;
    for (let depth = $from.depth; depth > 0; depth--) {
      const node = $from.node(depth);
      if (!LIST_TYPES.includes(node.type)) continue;
      if (node.type === type) return liftListItem(richSchema.nodes.list_item)(state, dispatch);
      dispatch?.(state.tr.setNodeMarkup($from.before(depth), type, node.attrs));
      return true;
    }
    return wrapInList(type)(state, dispatch);
  };
}

/** Inside a blockquote (any ancestor of the selection start), lifts out of it; else wraps in one. */
export const toggleQuote: Command = (state, dispatch) => {
  const quote = richSchema.nodes.blockquote;
  const { $from, $to } = state.selection;
  let inQuote = false;
  for (let depth = $from.depth; depth > 0; depth--) if ($from.node(depth).type === quote) inQuote = true;
  if (!inQuote) return wrapIn(quote)(state, dispatch);
  const range = $from.blockRange($to, (node) => node.type === quote);
  const target = range ? liftTarget(range) : null;
  if (!range || target == null) return false;
  dispatch?.(state.tr.lift(range, target).scrollIntoView());
  return true;
};
