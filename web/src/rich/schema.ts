import { Schema, type NodeSpec } from 'prosemirror-model';
import { tableNodes } from 'prosemirror-tables';
import { isHexColour, safeImageSrc } from './domRules';
import { RICH_MARKS } from './marks';

// Names a block across saves; null until `withStableIds` gives it one.
const id = { default: null };
const ALIGNMENTS = new Set(['left', 'right', 'center', 'justify']);

function chartLines(labels: unknown, values: unknown): string {
  const names = Array.isArray(labels) ? labels : [];
  const numbers = Array.isArray(values) ? values : [];
  return names
    .map((label, i) => `${String(label)}: ${i < numbers.length ? String(numbers[i]) : ''}`)
    .join('\n');
}

const tables = tableNodes({
  tableGroup: 'block',
  cellContent: 'block+',
  cellAttributes: {
    id,
    background: {
      default: null,
      getFromDOM: (dom) => dom.style.backgroundColor || null,
      setDOMAttr: (value, attrs) => {
        if (isHexColour(value)) attrs.style = `${String(attrs.style ?? '')}background-color: ${value};`;
      },
    },
  },
});

const nodes = {
  doc: { content: 'block+', attrs: { layout: { default: {} } } },
  paragraph: {
    content: 'inline*',
    group: 'block',
    attrs: { id, align: { default: 'left' } },
    parseDOM: [{ tag: 'p' }],
    toDOM: (node) => {
      const align = ALIGNMENTS.has(node.attrs.align) ? node.attrs.align : 'left';
      return ['p', { 'data-block-id': node.attrs.id, style: `text-align: ${align}` }, 0];
    },
  },
  heading: {
    content: 'inline*',
    group: 'block',
    defining: true,
    attrs: { id, level: { default: 1 } },
    parseDOM: [1, 2, 3, 4, 5, 6].map((level) => ({ tag: `h${level}`, attrs: { level } })),
    toDOM: (node) => {
      const level = Math.min(6, Math.max(1, Math.trunc(Number(node.attrs.level)) || 1));
      return [`h${level}`, { 'data-block-id': node.attrs.id }, 0];
    },
  },
  text: { group: 'inline' },
  hard_break: {
    inline: true,
    group: 'inline',
    selectable: false,
    parseDOM: [{ tag: 'br' }],
    toDOM: () => ['br'],
  },
  horizontal_rule: { group: 'block', attrs: { id }, parseDOM: [{ tag: 'hr' }], toDOM: () => ['hr'] },
  code_block: {
    content: 'text*',
    marks: '',
    group: 'block',
    code: true,
    attrs: { id, params: { default: '' } },
    parseDOM: [{ tag: 'pre', preserveWhitespace: 'full' }],
    toDOM: () => ['pre', ['code', 0]],
  },
  blockquote: {
    content: 'block+',
    group: 'block',
    attrs: { id },
    parseDOM: [{ tag: 'blockquote' }],
    toDOM: () => ['blockquote', 0],
  },
  bullet_list: {
    content: 'list_item+',
    group: 'block',
    attrs: { id, tight: { default: false } },
    parseDOM: [{ tag: 'ul' }],
    toDOM: () => ['ul', 0],
  },
  ordered_list: {
    content: 'list_item+',
    group: 'block',
    attrs: { id, order: { default: 1 }, tight: { default: false } },
    parseDOM: [
      { tag: 'ol', getAttrs: (dom: HTMLElement) => ({ order: Number(dom.getAttribute('start') ?? 1) || 1 }) },
    ],
    toDOM: (node) => ['ol', { start: node.attrs.order }, 0],
  },
  list_item: {
    content: 'paragraph block*',
    defining: true,
    attrs: { id },
    parseDOM: [{ tag: 'li' }],
    toDOM: () => ['li', 0],
  },
  image: {
    inline: true,
    group: 'inline',
    draggable: true,
    attrs: { src: {}, alt: { default: '' }, title: { default: null } },
    parseDOM: [
      {
        tag: 'img[src]',
        getAttrs: (dom: HTMLElement) => ({
          src: dom.getAttribute('src'),
          alt: dom.getAttribute('alt') ?? '',
        }),
      },
    ],
    toDOM: (node) => [
      'img',
      { src: safeImageSrc(node.attrs.src), alt: node.attrs.alt, title: node.attrs.title },
    ],
  },
  footnote: {
    inline: true,
    group: 'inline',
    atom: true,
    attrs: { label: {}, text: { default: '' } },
    toDOM: (node) => [
      'sup',
      { 'data-footnote': node.attrs.label, title: node.attrs.text },
      String(node.attrs.label),
    ],
  },
  footnote_definition: {
    content: 'inline*',
    group: 'block',
    attrs: { id, label: {} },
    toDOM: (node) => ['p', { 'data-footnote-definition': node.attrs.label }, 0],
  },
  chart: {
    group: 'block',
    atom: true,
    attrs: {
      id,
      title: { default: 'Chart' },
      kind: { default: 'bar' },
      labels: { default: [] },
      values: { default: [] },
      sourceIds: { default: [] },
    },
    toDOM: (node) => [
      'figure',
      { 'data-chart-kind': node.attrs.kind },
      ['figcaption', String(node.attrs.title)],
      ['pre', chartLines(node.attrs.labels, node.attrs.values)],
    ],
  },
  section: {
    content: 'block+',
    group: 'block',
    attrs: { id, layout: { default: {} } },
    toDOM: (node) => ['section', { 'data-section': node.attrs.id }, 0],
  },
  raw_block: {
    group: 'block',
    atom: true,
    attrs: { id, source: { default: '' }, reason: { default: 'Unsupported Markdown retained verbatim' } },
    toDOM: (node) => [
      'pre',
      { 'data-preserved-source': 'true', title: node.attrs.reason },
      String(node.attrs.source),
    ],
  },
  table: { ...tables.table, attrs: { id } },
  table_row: { ...tables.table_row, attrs: { id } },
  table_cell: tables.table_cell,
  table_header: tables.table_header,
} satisfies Record<string, NodeSpec>;

/** The rich editor's schema: 21 node types and 10 mark types, every block naming itself by `id`. */
export const richSchema = new Schema({ nodes, marks: RICH_MARKS });
