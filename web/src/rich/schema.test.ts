import { describe, expect, it } from 'vitest';
import type { Node } from 'prosemirror-model';
import { richSchema } from './schema';

const render = (node: Node) => node.type.spec.toDOM!(node);
const mark = (type: string, attrs: object) => {
  const value = richSchema.marks[type]!.create(attrs);
  return value.type.spec.toDOM!(value, true);
};

describe('richSchema', () => {
  it('has the 21 node types and 10 mark types in order', () => {
    expect(Object.keys(richSchema.nodes)).toEqual([
      ...['doc', 'paragraph', 'heading', 'text', 'hard_break', 'horizontal_rule', 'code_block', 'blockquote'],
      ...['bullet_list', 'ordered_list', 'list_item', 'image', 'footnote', 'footnote_definition', 'chart'],
      ...['section', 'raw_block', 'table', 'table_row', 'table_cell', 'table_header'],
    ]);
    expect(Object.keys(richSchema.marks)).toEqual([
      ...['strong', 'em', 'code', 'strike', 'underline', 'highlight', 'superscript', 'subscript', 'link'],
      'text_style',
    ]);
  });

  it('gives every block and table type an id that defaults to null', () => {
    const withId = Object.values(richSchema.nodes)
      .filter((type) => type.spec.attrs && 'id' in type.spec.attrs)
      .map((type) => type.name);
    const blocks = Object.values(richSchema.nodes).filter((type) => type.isBlock && type.name !== 'doc');
    expect(withId.sort()).toEqual(blocks.map((type) => type.name).sort());
    expect(richSchema.nodes.paragraph.create().attrs.id).toBeNull();
  });

  it.each([
    [
      { type: 'paragraph', attrs: { id: 'p', align: 'center' } },
      ['p', { 'data-block-id': 'p', style: 'text-align: center' }, 0],
    ],
    [
      { type: 'paragraph', attrs: { align: 'up' } },
      ['p', { 'data-block-id': null, style: 'text-align: left' }, 0],
    ],
    [{ type: 'heading', attrs: { level: 9 } }, ['h6', { 'data-block-id': null }, 0]],
    [
      { type: 'chart', attrs: { title: 'C', labels: ['a', 'b'], values: [1] } },
      ['figure', { 'data-chart-kind': 'bar' }, ['figcaption', 'C'], ['pre', 'a: 1\nb: ']],
    ],
    [
      { type: 'raw_block', attrs: { source: 'x' } },
      ['pre', { 'data-preserved-source': 'true', title: 'Unsupported Markdown retained verbatim' }, 'x'],
    ],
  ])('renders %j', (json, dom) => {
    expect(render(richSchema.nodeFromJSON(json))).toEqual(dom);
  });

  it.each([
    [
      'link',
      { href: 'javascript:x', title: 't' },
      ['a', { href: '#', title: 't', rel: 'noopener noreferrer' }, 0],
    ],
    [
      'text_style',
      { font: 'mono', size: 99, color: 'red' },
      ['span', { style: 'font-family: monospace; font-size: 72pt; color: #222222' }, 0],
    ],
    [
      'text_style',
      { font: 'serif', size: 'big', color: '#abc' },
      ['span', { style: 'font-family: serif; font-size: 12pt; color: #abc' }, 0],
    ],
  ])('renders the %s mark %j', (type, attrs, dom) => {
    expect(mark(type, attrs)).toEqual(dom);
  });
});
