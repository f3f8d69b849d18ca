import type { MarkSpec } from 'prosemirror-model';
import { isHexColour, safeHref } from './domRules';

function fontFamily(font: unknown): string {
  if (font === 'serif') return 'serif';
  return font === 'mono' ? 'monospace' : 'sans-serif';
}

function fontSizePoints(size: unknown): number {
  return typeof size === 'number' && Number.isFinite(size) ? Math.min(72, Math.max(8, size)) : 12;
}

function simpleMark(tag: string): MarkSpec {
  return { parseDOM: [{ tag }], toDOM: () => [tag, 0] };
}

/** The rich schema's marks in rank order: ProseMirror keeps a text node's marks in this order. */
export const RICH_MARKS: Record<string, MarkSpec> = {
  strong: simpleMark('strong'),
  em: simpleMark('em'),
  code: simpleMark('code'),
  strike: simpleMark('s'),
  underline: simpleMark('u'),
  highlight: simpleMark('mark'),
  superscript: simpleMark('sup'),
  subscript: simpleMark('sub'),
  link: {
    attrs: { href: {}, title: { default: null } },
    inclusive: false,
    parseDOM: [
      {
        tag: 'a[href]',
        getAttrs: (dom: HTMLElement) => ({
          href: safeHref(dom.getAttribute('href')),
          title: dom.getAttribute('title'),
        }),
      },
    ],
    toDOM: (mark) => [
      'a',
      { href: safeHref(mark.attrs.href), title: mark.attrs.title, rel: 'noopener noreferrer' },
      0,
    ],
  },
  text_style: {
    attrs: { font: { default: 'sans' }, size: { default: 12 }, color: { default: '#222222' } },
    toDOM: (mark) => {
      const family = fontFamily(mark.attrs.font);
      const colour = isHexColour(mark.attrs.color) ? mark.attrs.color : '#222222';
      return [
        'span',
        {
          style: `font-family: ${family}; font-size: ${fontSizePoints(mark.attrs.size)}pt; color: ${colour}`,
        },
        0,
      ];
    },
  },
};
