import { describe, expect, it } from 'vitest';
import { richSchema } from './schema';
import { richWarnings } from './warnings';

const TABLE =
  'Merged cells and nested table structure are preserved in companion metadata; plain Markdown shows a readable table projection.';
const CHART = 'Charts are preserved in companion metadata; plain Markdown contains their values.';
const SECTION = 'Section layout is preserved in companion metadata.';
const STYLE = 'Rich text styling beyond Markdown is preserved in companion metadata.';

const styled = (mark: string) => ({
  type: 'paragraph',
  content: [{ type: 'text', text: 'a', marks: [{ type: mark }] }],
});
const table = {
  type: 'table',
  content: [{ type: 'table_row', content: [{ type: 'table_cell', content: [styled('underline')] }] }],
};

describe('richWarnings', () => {
  it.each([
    ['plain Markdown', [styled('strong')], []],
    [
      'each text once, by first occurrence',
      [{ type: 'chart' }, table, { type: 'chart' }],
      [CHART, TABLE, STYLE],
    ],
    ['a section', [{ type: 'section', content: [styled('highlight')] }], [SECTION, STYLE]],
    ...['text_style', 'superscript', 'subscript'].map((mark) => [
      `the ${mark} mark`,
      [styled(mark)],
      [STYLE],
    ]),
  ] as [string, object[], string[]][])('names %s', (_name, content, expected) => {
    expect(richWarnings(richSchema.nodeFromJSON({ type: 'doc', content }))).toEqual(expected);
  });
});
