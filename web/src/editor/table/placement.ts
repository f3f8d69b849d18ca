/**
 * Where a new table goes. A pipe table must stand as its own block: a table line written directly
 * under a quote is read as part of the quote, and a text line directly under a table is read as
 * one of its rows. So the table goes after the line that holds the caret, or after the whole
 * block when that line belongs to a quote, callout, list item, code block or other multi-line
 * block, with a blank line on each side where the neighbouring line holds text.
 *
 * Pure: reads the editor state and its syntax tree, changes nothing.
 */
import { ensureSyntaxTree, syntaxTree } from '@codemirror/language';
import type { EditorState, Line } from '@codemirror/state';
import type { SyntaxNode } from '@lezer/common';

/** The change that inserts a table: the text of [from, to] becomes `lead`, the table, `trail`. */
export interface TablePlacement {
  from: number;
  to: number;
  lead: string;
  trail: string;
}

/** Blank, or only quote and list markers (each followed by white space), such as "> " or "- [ ] ". */
const MARKERS_ONLY = /^\s*(?:(?:>|[-+*]|\d{1,9}[.)])(?:\s+\[[ xX]\])?\s+)*$/;

/** How long the parser may run to reach the caret's block on a long page. */
const PARSE_BUDGET_MS = 200;

const isBlank = (text: string) => text.trim() === '';

/** The top-level block, or for a list its top-level item, that holds `line`; null between blocks and in a paragraph. */
function enclosingBlock(state: EditorState, line: Line): SyntaxNode | null {
  const tree = ensureSyntaxTree(state, line.to, PARSE_BUDGET_MS) ?? syntaxTree(state);
  let block = tree.topNode.childAfter(line.from);
  if (!block || block.from > line.to || block.name === 'Paragraph') return null;
  if (block.name === 'BulletList' || block.name === 'OrderedList') {
    const item = block.childAfter(line.from);
    if (item && item.from <= line.to) block = item;
  }
  return block;
}

/** The last line that holds text of `block` (a node may end at the start of the next line). */
function lastLineOf(state: EditorState, block: SyntaxNode): Line {
  const line = state.doc.lineAt(block.to);
  return line.from === block.to && block.to > block.from ? state.doc.lineAt(block.to - 1) : line;
}

/**
 * The placement of a table asked for at [from, to]: the slash text that asked for it (removed), or
 * an empty range at the end of the selection. A line that held nothing but that text (and quote or
 * list markers before it) is taken by the table; so is an empty line outside any block.
 */
export function tablePlacement(state: EditorState, from: number, to: number): TablePlacement {
  const doc = state.doc;
  const line = doc.lineAt(from);
  const rest = line.text.slice(0, from - line.from) + line.text.slice(to - line.from);
  const block = enclosingBlock(state, line);
  const last = block ? lastLineOf(state, block) : line;
  const slashRemoved = to > from;
  const dropLine = slashRemoved ? MARKERS_ONLY.test(rest) : !block && isBlank(rest);

  const kept: string[] = [];
  if (!dropLine) kept.push(rest);
  for (let n = line.number + 1; n <= last.number; n++) kept.push(doc.line(n).text);
  const before =
    kept.length > 0 ? kept[kept.length - 1]! : line.number > 1 ? doc.line(line.number - 1).text : '';
  if (!isBlank(before)) kept.push('');
  const lead = kept.length > 0 ? `${kept.join('\n')}\n` : '';
  const trail = last.number === doc.lines || !isBlank(doc.line(last.number + 1).text) ? '\n' : '';

  // Text that stays as it was is left out of the change.
  const old = doc.sliceString(line.from, last.to);
  let same = 0;
  while (same < lead.length && same < old.length && lead[same] === old[same]) same++;
  return { from: line.from + same, to: last.to, lead: lead.slice(same), trail };
}
