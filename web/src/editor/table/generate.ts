/**
 * The text of a new, empty pipe table. Kept in a module of its own so the commands that insert
 * tables can load it on first use.
 */

/** A table of `rows` lines (the header included) and `columns` columns; empty when either is below 1. */
export function generateTableMarkdown(rows: number, columns: number): string {
  if (!(rows >= 1) || !(columns >= 1)) return '';
  const line = (cells: string[]) => `| ${cells.join(' | ')} |`;
  const lines = [
    line(Array.from({ length: columns }, (_, i) => `Header ${i + 1}`)),
    line(Array.from({ length: columns }, () => '---')),
  ];
  for (let r = 1; r < rows; r++) lines.push(line(Array.from({ length: columns }, () => '   ')));
  return `${lines.join('\n')}\n`;
}
