/** The rich toolbar's state, derived from the editor state and its selection. */
import type { MarkType } from 'prosemirror-model';
import type { EditorState } from 'prosemirror-state';
import { redo, undo } from 'prosemirror-history';
import { mergeCells, splitCell } from 'prosemirror-tables';

import { richSchema } from '../schema';
import { MARK_COMMANDS } from './runRichCommand';

/** A format's state: on, off, or on for part of the selection. */
export type ActiveState = boolean | 'mixed';

/** What the toolbar shows; see `richToolbarState`. */
export interface RichToolbarState {
  ready: boolean;
  undo: boolean;
  redo: boolean;
  /** Level of the heading holding the selection start; 0 outside headings. */
  heading: number;
  alignment: string;
  alignable: boolean;
  inTable: boolean;
  merge: boolean;
  split: boolean;
  /** By command id: the mark commands, and `format.bullets`, `format.numbered`, `insert.quote`. */
  active: Record<string, ActiveState>;
}

const BLOCK_COMMANDS = ['format.bullets', 'format.numbered', 'insert.quote'];

/** The state before the editor exists. */
export function emptyToolbarState(): RichToolbarState {
  const active: Record<string, ActiveState> = {};
  for (const id of [...Object.keys(MARK_COMMANDS), ...BLOCK_COMMANDS]) active[id] = false;
  return {
    ready: false,
    undo: false,
    redo: false,
    heading: 0,
    alignment: 'left',
    alignable: false,
    inTable: false,
    merge: false,
    split: false,
    active,
  };
}

function markState(state: EditorState, type: MarkType): ActiveState {
  const { selection } = state;
  if (selection.empty) return type.isInSet(state.storedMarks ?? selection.$from.marks()) !== undefined;
  let withMark = 0;
  let texts = 0;
  for (const { $from, $to } of selection.ranges) {
    state.doc.nodesBetween($from.pos, $to.pos, (node) => {
      if (!node.isText) return true;
      texts++;
      if (type.isInSet(node.marks)) withMark++;
      return false;
    });
  }
  if (withMark === 0) return false;
  return withMark === texts ? true : 'mixed';
}

/** The toolbar state of `state`: marks, heading, alignment, list, quote and table flags, undo and redo. */
export function richToolbarState(state: EditorState): RichToolbarState {
  const { $from } = state.selection;
  const { nodes } = richSchema;
  const ancestors = new Set(Array.from({ length: $from.depth }, (_, i) => $from.node(i + 1).type));
  const parent = $from.parent;
  const active: Record<string, ActiveState> = {};
  for (const [id, mark] of Object.entries(MARK_COMMANDS))
    active[id] = markState(state, richSchema.marks[mark]!);
  active['format.bullets'] = ancestors.has(nodes.bullet_list);
  active['format.numbered'] = ancestors.has(nodes.ordered_list);
  active['insert.quote'] = ancestors.has(nodes.blockquote);
  return {
    ready: true,
    undo: undo(state),
    redo: redo(state),
    heading: parent.type === nodes.heading ? Number(parent.attrs.level) : 0,
    alignment: typeof parent.attrs.align === 'string' ? parent.attrs.align : 'left',
    alignable: parent.type === nodes.paragraph,
    inTable: ancestors.has(nodes.table),
    merge: mergeCells(state),
    split: splitCell(state),
    active,
  };
}
