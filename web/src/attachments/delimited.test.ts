import { describe, expect, it } from 'vitest';

import { parseCsv, parseTsv, summariseTable } from './delimited';

describe('CSV', () => {
  it.each([
    ['a,b,c', [['a', 'b', 'c']]],
    [
      'a,b\n1,2',
      [
        ['a', 'b'],
        ['1', '2'],
      ],
    ],
    [
      'a,b\r\n1,2\r\n',
      [
        ['a', 'b'],
        ['1', '2'],
      ],
    ],
    ['a\n\nb', [['a'], [''], ['b']]],
    ['', [['']]],
    ['"x, y",z', [['x, y', 'z']]],
    ['"line\none",2', [['line\none', '2']]],
    ['"line\r\none",2', [['line\r\none', '2']]],
    ['"say ""hi""",b', [['say "hi"', 'b']]],
    ['"""",b', [['"', 'b']]],
    [',,', [['', '', '']]],
    ['a\rb', [['a'], ['b']]],
    ['"open,quote\nrest', [['open,quote\nrest']]],
  ])('%j', (text, rows) => {
    expect(parseCsv(text)).toEqual(rows);
  });
});

describe('TSV', () => {
  it('splits at line breaks and tabs, quotes kept', () => {
    expect(parseTsv('a\tb\r\n"c"\td\ne\n')).toEqual([['a', 'b'], ['"c"', 'd'], ['e']]);
  });
});

describe('preview table', () => {
  it('names empty header cells and counts rows and columns', () => {
    const table = summariseTable([
      ['id', '', 'x'],
      ['1', '2', '3'],
    ]);
    expect(table.line).toBe('1 rows · 3 columns');
    expect(table.header).toEqual(['id', 'Column 2', 'x']);
    expect(table.body).toEqual([['1', '2', '3']]);
  });

  it('shows at most 500 body rows and says so when there are more than 501 rows', () => {
    const rows = (n: number) => Array.from({ length: n }, (_, i) => [String(i)]);
    expect(summariseTable(rows(501)).line).toBe('500 rows · 1 columns');
    const big = summariseTable(rows(502));
    expect(big.line).toBe('501 rows · 1 columns · Showing the first 500 rows');
    expect(big.body).toHaveLength(500);
    expect(big.body.at(-1)).toEqual(['500']);
  });
});
