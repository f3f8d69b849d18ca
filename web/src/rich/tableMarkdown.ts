import type { Node } from 'prosemirror-model';

const MAX_COLSPAN = 1_000;

function cellText(cell: Node): string {
  return cell.textBetween(0, cell.content.size, ' / ').replace(/\|/g, '\\|').replace(/\n/g, '<br>');
}

/**
 * A readable Markdown table of `table`: merged cells are spread over empty cells and every row is
 * padded to the widest; the structure itself lives in the companion.
 */
export function projectTable(table: Node): string {
  const rows: string[][] = [];
  table.forEach((row) => {
    const cells: string[] = [];
    row.forEach((cell) => {
      cells.push(cellText(cell));
      // Bounded, since a stored document may carry any number here.
      const colspan = Math.min(MAX_COLSPAN, Number(cell.attrs.colspan) || 1);
      for (let i = 1; i < colspan; i++) cells.push('');
    });
    rows.push(cells);
  });
  if (rows.length === 0) return '';
  const width = Math.max(...rows.map((cells) => cells.length));
  const line = (cells: string[]) =>
    `| ${[...cells, ...Array<string>(width - cells.length).fill('')].join(' | ')} |`;
  const [head, ...body] = rows;
  return [line(head!), line(Array<string>(width).fill('---')), ...body.map(line)].join('\n');
}
