/**
 * Rows of a CSV or TSV preview. TSV: lines split at line breaks, cells at tabs. CSV: fields may be
 * quoted; a doubled quote inside quotes is a literal quote; commas and line breaks inside quotes
 * stay in the field; CR LF counts as one break. A line break at the very end adds no empty row.
 * Pure functions.
 */

export const PREVIEW_TABLE_ROWS = 500;

export function parseTsv(text: string): string[][] {
  const lines = text.split(/\r\n|\n|\r/);
  // A final line break ends the last row; it does not start an empty one.
  if (lines.length > 1 && lines.at(-1) === '') lines.pop();
  return lines.map((line) => line.split('\t'));
}

export function parseCsv(text: string): string[][] {
  const rows: string[][] = [];
  let row: string[] = [];
  let field = '';
  let quoted = false;
  for (let i = 0; i < text.length; i++) {
    const c = text[i]!;
    if (quoted) {
      if (c !== '"') field += c;
      else if (text[i + 1] === '"') {
        field += '"';
        i++;
      } else quoted = false;
    } else if (c === '"') quoted = true;
    else if (c === ',') {
      row.push(field);
      field = '';
    } else if (c === '\n' || c === '\r') {
      if (c === '\r' && text[i + 1] === '\n') i++;
      row.push(field);
      rows.push(row);
      row = [];
      field = '';
    } else field += c;
  }
  // A final line break ends the last row; it does not start an empty one.
  if (rows.length === 0 || row.length > 0 || field !== '' || quoted) {
    row.push(field);
    rows.push(row);
  }
  return rows;
}

export interface TableSummary {
  /** "N rows · M columns", with " · Showing the first 500 rows" when there are more. */
  line: string;
  header: string[];
  body: string[][];
}

/** The preview table: the first row as header (empty cells named "Column n"), at most 500 body rows. */
export function summariseTable(rows: string[][]): TableSummary {
  const first = rows[0] ?? [];
  const more = rows.length > PREVIEW_TABLE_ROWS + 1 ? ' · Showing the first 500 rows' : '';
  return {
    line: `${Math.max(0, rows.length - 1)} rows · ${first.length} columns${more}`,
    header: first.map((cell, i) => (cell === '' ? `Column ${i + 1}` : cell)),
    body: rows.slice(1, PREVIEW_TABLE_ROWS + 1),
  };
}
