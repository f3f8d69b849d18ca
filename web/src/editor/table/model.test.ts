import { markdown, markdownLanguage } from '@codemirror/lang-markdown';
import { ensureSyntaxTree } from '@codemirror/language';
import { EditorState } from '@codemirror/state';
import { Table } from '@lezer/markdown';
import { describe, expect, it } from 'vitest';

import { generateTableMarkdown } from './generate';
import {
  deleteColumn,
  deleteRow,
  findTables,
  insertColumn,
  insertRow,
  parseTableText,
  serializeTable,
  setAlignment,
  setCell,
  sortByColumn,
  tableData,
  type TableShape,
} from './model';

function stateOf(doc: string): EditorState {
  const state = EditorState.create({
    doc,
    extensions: markdown({ base: markdownLanguage, extensions: [Table] }),
  });
  ensureSyntaxTree(state, state.doc.length, 5000);
  // The state's own tree is the one it was created with; an empty transaction takes the full parse.
  return state.update({}).state;
}

function dataOf(text: string) {
  const table = parseTableText(text)!;
  return tableData(table, text);
}

describe('reading tables', () => {
  it.each([
    [
      'outer pipes',
      '| a | b |\n| --- | --- |\n| 1 | 2 |',
      [
        ['a', 'b'],
        ['1', '2'],
      ],
    ],
    [
      'no outer pipes keeps the first and last cells',
      'a | b\n--- | ---\n1 | 2',
      [
        ['a', 'b'],
        ['1', '2'],
      ],
    ],
    [
      'escaped pipe is text',
      '| a \\| b | c |\n|---|---|\n| x | y |',
      [
        ['a | b', 'c'],
        ['x', 'y'],
      ],
    ],
    [
      'short rows are padded, long rows cut',
      '| a | b |\n|---|---|\n| 1 |\n| 1 | 2 | 3 |',
      [
        ['a', 'b'],
        ['1', ''],
        ['1', '2'],
      ],
    ],
    [
      'a one-cell row without pipes stays a row',
      'a | b\n--|--\nlone',
      [
        ['a', 'b'],
        ['lone', ''],
      ],
    ],
  ])('%s', (_name, text, cells) => {
    expect(dataOf(text).cells).toEqual(cells);
  });

  it('reads the alignments of the delimiter row', () => {
    expect(dataOf('| a | b | c | d |\n| :--- | :---: | ---: | --- |\n| 1 | 2 | 3 | 4 |').alignments).toEqual([
      'left',
      'center',
      'right',
      null,
    ]);
  });

  it('finds top-level tables of the syntax tree as whole lines', () => {
    const doc = 'Intro\n\n| a | b |\n| - | - |\n| 1 | 2 |\n\nOutro | not a table\n';
    const tables = findTables(stateOf(doc));
    expect(tables).toHaveLength(1);
    expect(doc.slice(tables[0]!.from, tables[0]!.to)).toBe('| a | b |\n| - | - |\n| 1 | 2 |');
    expect(tables[0]!.rows.map((r) => r.kind)).toEqual(['header', 'delimiter', 'data']);
  });
});

describe('writing tables back', () => {
  it.each([
    ['a pipe in a cell round-trips as "\\|"', [['h'], ['a|b']], [null], '| h |\n| --- |\n| a\\|b |'],
    [
      'line breaks and runs of blanks collapse',
      [['h'], ['one\ntwo   three ']],
      [null],
      '| h |\n| --- |\n| one two three |',
    ],
    [
      'alignments are written per column',
      [['a', 'b', 'c', 'd']],
      ['left', 'center', 'right', null],
      '| a | b | c | d |\n| :--- | :---: | ---: | --- |',
    ],
    ['no rows gives numbered headers', [], [null, null], '| Header 1 | Header 2 |\n| --- | --- |'],
  ] as const)('%s', (_name, cells, alignments, expected) => {
    const shape: TableShape = { cells: cells.map((r) => [...r]), alignments: [...alignments] };
    expect(serializeTable(shape)).toBe(expected);
  });

  it('round-trips a cell holding a pipe through parse and write', () => {
    const written = serializeTable(
      setCell({ cells: [['h'], ['x']], alignments: [null] }, 1, 0, 'left | right')!,
    );
    expect(dataOf(written).cells[1]).toEqual(['left | right']);
    expect(serializeTable(dataOf(written))).toBe(written);
  });

  it('keeps a centred column centred after an edit', () => {
    const data = dataOf('| a | b |\n| --- | :---: |\n| 1 | 2 |');
    const text = serializeTable(setCell(data, 1, 0, 'changed')!);
    expect(text.split('\n')[1]).toBe('| --- | :---: |');
  });

  it('keeps every cell of a table written without outer pipes', () => {
    const data = dataOf('a | b | c\n--|--|--\n1 | 2 | 3');
    expect(serializeTable(setCell(data, 1, 1, 'two')!)).toBe(
      '| a | b | c |\n| --- | --- | --- |\n| 1 | two | 3 |',
    );
  });
});

describe('table operations', () => {
  const base = (): TableShape => ({
    cells: [
      ['n', 'name'],
      ['10', 'b'],
      ['9', 'A'],
      ['', 'c'],
    ],
    alignments: [null, null],
  });

  it('sorts numbers with an empty cell read as 0, header first', () => {
    expect(sortByColumn(base(), 0, 'asc')!.cells.map((r) => r[0])).toEqual(['n', '', '9', '10']);
    expect(sortByColumn(base(), 0, 'desc')!.cells.map((r) => r[0])).toEqual(['n', '10', '9', '']);
  });

  it('sorts text ignoring case', () => {
    expect(sortByColumn(base(), 1, 'asc')!.cells.map((r) => r[1])).toEqual(['name', 'A', 'b', 'c']);
  });

  it('refuses to sort fewer than two data rows', () => {
    expect(sortByColumn({ cells: [['h'], ['1']], alignments: [null] }, 0, 'asc')).toBeNull();
  });

  it.each([
    ['the header row', [['h'], ['1'], ['2']], 0, null],
    ['the only data row', [['h'], ['1']], 1, null],
    ['a row past the end', [['h'], ['1'], ['2']], 3, null],
    ['one of two data rows', [['h'], ['1'], ['2']], 1, [['h'], ['2']]],
  ])('deleting %s', (_name, cells, row, expected) => {
    const next = deleteRow({ cells: cells.map((r) => [...r]), alignments: [null] }, row);
    expect(next === null ? null : next.cells).toEqual(expected);
  });

  it('never inserts a row above the header', () => {
    expect(insertRow(base(), 0)).toBeNull();
    expect(insertRow(base(), 1)!.cells[1]).toEqual(['', '']);
  });

  it('inserts a column with a numbered header and no alignment', () => {
    const next = insertColumn(
      {
        cells: [
          ['a', 'b'],
          ['1', '2'],
        ],
        alignments: ['right', 'center'],
      },
      1,
    )!;
    expect(next.cells).toEqual([
      ['a', 'Header 2', 'b'],
      ['1', '', '2'],
    ]);
    expect(next.alignments).toEqual(['right', null, 'center']);
  });

  it('keeps the last column and clears an alignment chosen again', () => {
    expect(deleteColumn({ cells: [['a']], alignments: [null] }, 0)).toBeNull();
    expect(setAlignment({ cells: [['a']], alignments: ['left'] }, 0, null)!.alignments).toEqual([null]);
  });
});

describe('generateTableMarkdown', () => {
  it.each([
    [3, 2, '| Header 1 | Header 2 |\n| --- | --- |\n|     |     |\n|     |     |\n'],
    [1, 1, '| Header 1 |\n| --- |\n'],
    [0, 3, ''],
  ])('%i × %i', (rows, cols, expected) => {
    expect(generateTableMarkdown(rows, cols)).toBe(expected);
  });

  it('gives a table the grid reads as rows − 1 data rows', () => {
    expect(dataOf(generateTableMarkdown(3, 3).trimEnd()).cells).toHaveLength(3);
  });
});
