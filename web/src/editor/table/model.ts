/**
 * Markdown pipe tables as the grid edits them: finding them in the text, reading their cells and
 * alignments, the structural operations on the cell table and the normalised text written back.
 *
 * Rows are split by the GitHub-flavoured rule: the outer pipes are optional, so a row written
 * without them keeps its first and last cells. Every non-blank line of a table becomes a row, so
 * writing a table back never drops a line the reader did not see.
 *
 * Pure: no DOM, no view. The header row is row 0 of `cells`; the delimiter row is not a cell row.
 */
import { syntaxTree } from '@codemirror/language';
import type { EditorState } from '@codemirror/state';

export type Alignment = 'left' | 'center' | 'right' | null;
export type RowKind = 'header' | 'delimiter' | 'data';

export interface CellRange {
  from: number;
  to: number;
}

export interface TableRow {
  kind: RowKind;
  from: number;
  to: number;
  cells: CellRange[];
}

/** A table found in the text; positions are document offsets. */
export interface FoundTable {
  from: number;
  to: number;
  alignments: Alignment[];
  rows: TableRow[];
}

/** What the grid shows and edits. */
export interface TableData {
  source: string;
  cells: string[][];
  alignments: Alignment[];
}

/** The grid's editable part of a table. */
export interface TableShape {
  cells: string[][];
  alignments: Alignment[];
}

const DELIMITER_LINE = /^[ \t]*\|?[ \t|:-]*\|?[ \t]*$/;

function isEscaped(text: string, index: number): boolean {
  return index > 0 && text[index - 1] === '\\';
}

/**
 * The cell ranges of one table line (offsets within `line`): the text between unescaped pipes,
 * where a pipe at the very start or end of the trimmed line only closes the row.
 */
export function splitRow(line: string): CellRange[] {
  let start = 0;
  let end = line.length;
  while (start < end && /[ \t]/.test(line[start]!)) start++;
  while (end > start && /[ \t]/.test(line[end - 1]!)) end--;
  if (start < end && line[start] === '|') start++;
  if (end > start && line[end - 1] === '|' && !isEscaped(line, end - 1)) end--;
  const cells: CellRange[] = [];
  let cellStart = start;
  for (let i = start; i < end; i++) {
    if (line[i] === '|' && !isEscaped(line, i)) {
      cells.push({ from: cellStart, to: i });
      cellStart = i + 1;
    }
  }
  cells.push({ from: cellStart, to: end });
  return cells;
}

/** Alignments of a delimiter line: parts between pipes, blank parts dropped. */
export function parseAlignments(line: string): Alignment[] {
  return line
    .split('|')
    .map((part) => part.trim())
    .filter((part) => part !== '')
    .map((part) => {
      const starts = part.startsWith(':');
      const ends = part.endsWith(':');
      if (starts && ends && part.length > 1) return 'center';
      if (ends) return 'right';
      if (starts) return 'left';
      return null;
    });
}

/** The table held by `text` (one table's lines) starting at document offset `offset`, or null. */
export function parseTableText(text: string, offset = 0): FoundTable | null {
  const rows: TableRow[] = [];
  let alignments: Alignment[] = [];
  let lineStart = 0;
  for (const line of text.split('\n')) {
    const from = offset + lineStart;
    lineStart += line.length + 1;
    if (line.trim() === '') continue;
    const cells = splitRow(line).map((cell) => ({ from: from + cell.from, to: from + cell.to }));
    let kind: RowKind = 'data';
    if (rows.length === 0) kind = 'header';
    else if (rows.length === 1 && DELIMITER_LINE.test(line)) {
      kind = 'delimiter';
      alignments = parseAlignments(line);
    }
    rows.push({ kind, from, to: from + line.length, cells });
  }
  if (rows.length < 2) return null;
  return { from: offset, to: offset + text.length, alignments, rows };
}

/** Text of a cell as shown: escaped pipes unescaped, then trimmed. */
export function cellText(raw: string): string {
  return raw.replace(/\\\|/g, '|').trim();
}

/**
 * Top-level tables of the syntax tree that overlap [from, to], each spanning whole lines.
 * Only the tree's top-level nodes in the range are visited; the rest of the tree is skipped.
 */
export function findTables(state: EditorState, from = 0, to = state.doc.length): FoundTable[] {
  const found: FoundTable[] = [];
  syntaxTree(state).iterate({
    from,
    to,
    enter(node) {
      if (node.type.isTop) return true;
      if (node.name === 'Table') {
        const start = state.doc.lineAt(node.from).from;
        const end = state.doc.lineAt(node.to).to;
        const table = parseTableText(state.sliceDoc(start, end), start);
        if (table) found.push(table);
      }
      return false;
    },
  });
  return found;
}

/** Column count: the first row's cells, else the alignments, at least 1. */
export function columnCount(cells: string[][], alignments: Alignment[]): number {
  return Math.max(1, cells[0]?.length ?? alignments.length);
}

/** The grid's view of a found table whose text is `source`. */
export function tableData(table: FoundTable, source: string): TableData {
  const rows = table.rows.filter((row) => row.kind !== 'delimiter');
  const raw = rows.map((row) =>
    row.cells.map((cell) => cellText(source.slice(cell.from - table.from, cell.to - table.from))),
  );
  const count = Math.max(1, raw[0]?.length ?? table.alignments.length);
  const cells = raw.map((row) => Array.from({ length: count }, (_, i) => row[i] ?? ''));
  const alignments = Array.from({ length: count }, (_, i) => table.alignments[i] ?? null);
  return { source, cells, alignments };
}

function writeCell(text: string): string {
  return text
    .replace(/\r?\n|\r/g, ' ')
    .replace(/\|/g, '\\|')
    .replace(/\s+/g, ' ')
    .trim();
}

const DELIMITERS: Record<string, string> = { left: ':---', center: ':---:', right: '---:' };

/** The normalised Markdown of a table, without a final line break. */
export function serializeTable(shape: TableShape): string {
  const count = columnCount(shape.cells, shape.alignments);
  const rows =
    shape.cells.length > 0 ? shape.cells : [Array.from({ length: count }, (_, i) => `Header ${i + 1}`)];
  const line = (cells: string[]) => `| ${cells.join(' | ')} |`;
  const lines = rows.map((row) => line(Array.from({ length: count }, (_, i) => writeCell(row[i] ?? ''))));
  const delimiter = line(
    Array.from({ length: count }, (_, i) => DELIMITERS[shape.alignments[i] ?? ''] ?? '---'),
  );
  return [lines[0]!, delimiter, ...lines.slice(1)].join('\n');
}

function cloneShape(shape: TableShape): TableShape {
  return { cells: shape.cells.map((row) => row.slice()), alignments: shape.alignments.slice() };
}

/** Sets one cell; line breaks become blanks. Null when the cell does not exist. */
export function setCell(shape: TableShape, row: number, col: number, text: string): TableShape | null {
  if (!shape.cells[row] || col < 0 || col >= columnCount(shape.cells, shape.alignments)) return null;
  const next = cloneShape(shape);
  next.cells[row]![col] = text.replace(/\r?\n|\r/g, ' ');
  return next;
}

/** Inserts an empty row at `index` (never before row 1). */
export function insertRow(shape: TableShape, index: number): TableShape | null {
  if (index < 1 || index > shape.cells.length) return null;
  const next = cloneShape(shape);
  next.cells.splice(
    index,
    0,
    Array.from({ length: columnCount(shape.cells, shape.alignments) }, () => ''),
  );
  return next;
}

/** Deletes a data row; the header row and the last remaining data row stay. */
export function deleteRow(shape: TableShape, index: number): TableShape | null {
  if (index < 1 || index >= shape.cells.length || shape.cells.length <= 2) return null;
  const next = cloneShape(shape);
  next.cells.splice(index, 1);
  return next;
}

/** Inserts a column at `index`: "Header n" in the header, empty below, no alignment. */
export function insertColumn(shape: TableShape, index: number): TableShape | null {
  const count = columnCount(shape.cells, shape.alignments);
  if (index < 0 || index > count) return null;
  const next = cloneShape(shape);
  next.cells.forEach((row, r) => row.splice(index, 0, r === 0 ? `Header ${index + 1}` : ''));
  while (next.alignments.length < count) next.alignments.push(null);
  next.alignments.splice(index, 0, null);
  return next;
}

/** Deletes a column unless it is the only one. */
export function deleteColumn(shape: TableShape, index: number): TableShape | null {
  const count = columnCount(shape.cells, shape.alignments);
  if (count <= 1 || index < 0 || index >= count) return null;
  const next = cloneShape(shape);
  for (const row of next.cells) row.splice(index, 1);
  next.alignments.splice(index, 1);
  return next;
}

/** Sets a column's alignment. */
export function setAlignment(shape: TableShape, col: number, alignment: Alignment): TableShape | null {
  const count = columnCount(shape.cells, shape.alignments);
  if (col < 0 || col >= count) return null;
  const next = cloneShape(shape);
  while (next.alignments.length < count) next.alignments.push(null);
  next.alignments[col] = alignment;
  return next;
}

const DECIMAL = /^[-+]?(?:\d+(?:\.\d*)?|\.\d+)$/;
const collator = new Intl.Collator(undefined, { numeric: true, sensitivity: 'base' });

function asNumber(text: string): number | null {
  const trimmed = text.trim();
  if (trimmed === '') return 0;
  return DECIMAL.test(trimmed) ? Number(trimmed) : null;
}

/** Compares two cells: as numbers when both read as decimals (empty reads as 0), else as text. */
export function compareCells(a: string, b: string): number {
  const x = asNumber(a);
  const y = asNumber(b);
  if (x !== null && y !== null) return x - y;
  return collator.compare(a, b);
}

/** Sorts the data rows by a column; needs at least two data rows. The header stays first. */
export function sortByColumn(shape: TableShape, col: number, direction: 'asc' | 'desc'): TableShape | null {
  if (shape.cells.length < 3 || col < 0 || col >= columnCount(shape.cells, shape.alignments)) return null;
  const next = cloneShape(shape);
  const sign = direction === 'asc' ? 1 : -1;
  const body = next.cells.slice(1).sort((a, b) => sign * compareCells(a[col] ?? '', b[col] ?? ''));
  next.cells = [next.cells[0]!, ...body];
  return next;
}
