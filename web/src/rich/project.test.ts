import { describe, expect, it } from 'vitest';
import { projectNode } from './project';
import { richSchema } from './schema';

const text = (value: string, ...marks: (string | [string, Record<string, unknown>])[]) => ({
  type: 'text',
  text: value,
  marks: marks.map((mark) => (typeof mark === 'string' ? { type: mark } : { type: mark[0], attrs: mark[1] })),
});
const para = (...content: object[]) => ({ type: 'paragraph', content });
const cell = (type: string, attrs: object, ...paragraphs: object[]) => ({ type, attrs, content: paragraphs });

// One golden projection per node type and per mark type.
const NODES: [string, object, string][] = [
  ['paragraph with escapes', para(text('a\\b`c*d_e[f]g<h>i')), 'a\\\\b\\`c\\*d\\_e\\[f\\]g\\<h\\>i'],
  [
    '"#" and "- " left as they are',
    para(text('# not a heading - nor a list')),
    '# not a heading - nor a list',
  ],
  ['heading', { type: 'heading', attrs: { level: 3 }, content: [text('Title')] }, '### Title'],
  ['horizontal rule', { type: 'horizontal_rule' }, '---'],
  [
    'code block',
    { type: 'code_block', attrs: { params: 'ts' }, content: [text('let a = 1;')] },
    '```ts\nlet a = 1;\n```',
  ],
  ['code block holding a fence', { type: 'code_block', content: [text('```')] }, '````\n```\n````'],
  ['blockquote', { type: 'blockquote', content: [para(text('a')), para(text('b'))] }, '> a\n> \n> b'],
  [
    'bullet list',
    {
      type: 'bullet_list',
      content: [
        { type: 'list_item', content: [para(text('one')), para(text('more'))] },
        { type: 'list_item', content: [para(text('two'))] },
      ],
    },
    '- one\n  \n  more\n- two',
  ],
  [
    'ordered list',
    {
      type: 'ordered_list',
      attrs: { order: 9, tight: true },
      content: [
        { type: 'list_item', content: [para(text('nine'))] },
        { type: 'list_item', content: [para(text('ten')), para(text('x'))] },
      ],
    },
    '9. nine\n10. ten\n    \n    x',
  ],
  ['section', { type: 'section', content: [para(text('a')), para(text('b'))] }, 'a\n\nb'],
  [
    'table',
    {
      type: 'table',
      content: [
        {
          type: 'table_row',
          content: [
            cell('table_header', { colspan: 2 }, para(text('H|1'))),
            cell('table_header', {}, para(text('H3'))),
          ],
        },
        {
          type: 'table_row',
          content: [
            cell('table_cell', {}, para(text('a')), para(text('b'))),
            cell('table_cell', {}, para(text('c'))),
          ],
        },
        {
          type: 'table_row',
          content: [cell('table_cell', {}, { type: 'code_block', content: [text('x\ny')] })],
        },
      ],
    },
    '| H\\|1 |  | H3 |\n| --- | --- | --- |\n| a / b | c |  |\n| x<br>y |  |  |',
  ],
  [
    'footnote definition',
    { type: 'footnote_definition', attrs: { label: '1' }, content: [text('Note')] },
    '[^1]: Note',
  ],
  [
    'chart',
    { type: 'chart', attrs: { title: 'Sales*', labels: ['Q|1', 'Q2'], values: [3] } },
    '**Sales\\***\n\n| Label | Value |\n| --- | --- |\n| Q\\|1 | 3 |\n| Q2 |  |',
  ],
  ['raw block', { type: 'raw_block', attrs: { source: '<div>\n*kept*</div>' } }, '<div>\n*kept*</div>'],
  ['document', { type: 'doc', content: [para(text('a')), { type: 'horizontal_rule' }] }, 'a\n\n---'],
  [
    'inline nodes',
    para(
      text('a'),
      { type: 'hard_break' },
      { type: 'image', attrs: { src: '_assets/a b.png', alt: 'x]y', title: 'T' } },
      { type: 'image', attrs: { src: '/c.png' } },
      { type: 'footnote', attrs: { label: '2', text: 'n' } },
    ),
    'a  \n![x\\]y](_assets/a%20b.png)![](/c.png)[^2]',
  ],
];

const MARKS: [string, object, string][] = [
  ['strong', text('*b', 'strong'), '**\\*b**'],
  ['em', text('i', 'em'), '*i*'],
  ['code', text('a*b', 'code'), '`a*b`'],
  ['strike', text('s', 'strike'), '~~s~~'],
  ['underline', text('u', 'underline'), 'u'],
  ['highlight', text('h', 'highlight'), 'h'],
  ['superscript', text('p', 'superscript'), 'p'],
  ['subscript', text('b', 'subscript'), 'b'],
  ['link', text('l_', ['link', { href: 'https://x.test/a b' }]), '[l\\_](https://x.test/a%20b)'],
  ['text_style', text('t', ['text_style', { color: '#ff0000' }]), 't'],
  ['strong over em', text('x', 'strong', 'em'), '***x***'],
  ['a link over code', text('c', 'code', ['link', { href: '/p' }]), '`c`'],
];

describe('projectNode', () => {
  it.each(NODES)('projects a %s', (_name, json, markdown) => {
    expect(projectNode(richSchema.nodeFromJSON(json))).toBe(markdown);
  });

  it.each(MARKS)('projects the %s mark', (_name, json, markdown) => {
    expect(projectNode(richSchema.nodeFromJSON(para(json)))).toBe(markdown);
  });

  it.each(['text', 'table_row', 'table_cell'])('fails for a %s', (type) => {
    const node =
      type === 'text'
        ? richSchema.text('a')
        : richSchema.nodeFromJSON(
            type === 'table_row'
              ? { type, content: [cell('table_cell', {}, para())] }
              : cell('table_cell', {}, para()),
          );
    expect(() => projectNode(node)).toThrow(
      `The ${type} node has no readable Markdown projection. Preserve it in recovery before saving.`,
    );
  });
});
