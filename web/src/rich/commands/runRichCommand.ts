/**
 * The rich command runner: one command of the rich editor by its registry id, over the editor's
 * ProseMirror state. Pure: it reads the state and dispatches a transaction, nothing else.
 */
import { toggleMark } from 'prosemirror-commands';
import { redo, undo } from 'prosemirror-history';
import type { Command, EditorState, Transaction } from 'prosemirror-state';
import { liftListItem, sinkListItem } from 'prosemirror-schema-list';
import {
  addColumnAfter,
  addRowAfter,
  deleteColumn,
  deleteRow,
  mergeCells,
  splitCell,
} from 'prosemirror-tables';

import { richSchema } from '../schema';
import {
  chartArguments,
  codeBlockArguments,
  footnoteArguments,
  layoutArguments,
  linkArguments,
  tableArguments,
  textStyleArguments,
  type RichArguments,
} from './arguments';
import { alignParagraphs, setTextblock, toggleList, toggleQuote } from './blocks';
import { addMark, clearMarks, insertLink, insertNode, mergeLayout, tableNode } from './inserts';

/** What the runner needs of an editor: its state and a way to apply a transaction (a ProseMirror view). */
export interface RichCommandTarget {
  readonly state: EditorState;
  dispatch(tr: Transaction): void;
}

const { nodes, marks } = richSchema;

/** The mark each mark command toggles. */
export const MARK_COMMANDS: Readonly<Record<string, string>> = {
  'format.bold': 'strong',
  'format.italic': 'em',
  'format.underline': 'underline',
  'format.strikethrough': 'strike',
  'format.highlight': 'highlight',
  'format.superscript': 'superscript',
  'format.subscript': 'subscript',
};

/** The alignments of the `format.align-` commands. */
export const ALIGNMENTS = ['left', 'center', 'right', 'justify'] as const;

const PLAIN: Record<string, Command> = {
  'edit.undo': undo,
  'edit.redo': redo,
  'table.merge': mergeCells,
  'table.split': splitCell,
  'table.add-row': addRowAfter,
  'table.add-column': addColumnAfter,
  'table.delete-row': deleteRow,
  'table.delete-column': deleteColumn,
  'format.normal': setTextblock(nodes.paragraph, {}),
  'format.bullets': toggleList(nodes.bullet_list),
  'format.numbered': toggleList(nodes.ordered_list),
  'format.indent': sinkListItem(nodes.list_item),
  'format.outdent': liftListItem(nodes.list_item),
  'format.clear': clearMarks,
  'insert.quote': toggleQuote,
  'insert.divider': (state, dispatch) => insertNode(nodes.horizontal_rule.create())(state, dispatch),
  ...Object.fromEntries(
    Object.entries(MARK_COMMANDS).map(([id, mark]) => [id, toggleMark(marks[mark]!)] as const),
  ),
  ...Object.fromEntries(
    [1, 2, 3, 4, 5, 6].map((level) => [`format.heading-${level}`, setTextblock(nodes.heading, { level })]),
  ),
  ...Object.fromEntries(ALIGNMENTS.map((align) => [`format.align-${align}`, alignParagraphs(align)])),
};

const WITH_ARGUMENTS: Record<string, (args: RichArguments) => Command | null> = {
  'format.text-style': (args) => {
    const attrs = textStyleArguments(args);
    return attrs && addMark(richSchema.mark('text_style', attrs));
  },
  'insert.code-block': (args) => {
    const attrs = codeBlockArguments(args);
    return attrs && setTextblock(nodes.code_block, attrs);
  },
  'insert.link': (args) => {
    const link = linkArguments(args);
    return link && insertLink(link.href, link.text);
  },
  'layout.set': (args) => {
    const members = layoutArguments(args);
    return members && mergeLayout(members);
  },
  'insert.table': (args) => {
    const { rows, cols } = tableArguments(args);
    return insertNode(tableNode(rows, cols));
  },
  'insert.footnote': (args) => {
    const attrs = footnoteArguments(args);
    return attrs && insertNode(nodes.footnote.create(attrs));
  },
  'insert.chart': (args) => {
    const attrs = chartArguments(args);
    return attrs && insertNode(nodes.chart.create(attrs));
  },
};

/** The ProseMirror command for `id` with `args`, or null when the id is unknown or the arguments invalid. */
export function richCommand(id: string, args: RichArguments = {}): Command | null {
  return PLAIN[id] ?? WITH_ARGUMENTS[id]?.(args) ?? null;
}

/**
 * Runs rich command `id` in `editor`; true when it applied. False when `guard` fails (the editor
 * is gone or not editable), the id is unknown, the arguments are invalid or the command does not
 * apply here.
 */
export function runRichCommand(
  editor: RichCommandTarget,
  id: string,
  args: RichArguments = {},
  guard: () => boolean = () => true,
): boolean {
  if (!guard()) return false;
  const command = richCommand(id, args);
  if (!command) return false;
  return command(editor.state, (tr) => editor.dispatch(tr));
}
