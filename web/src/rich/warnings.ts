import type { Node } from 'prosemirror-model';

const NODE_WARNINGS: Record<string, string> = {
  table:
    'Merged cells and nested table structure are preserved in companion metadata; plain Markdown shows a readable table projection.',
  chart: 'Charts are preserved in companion metadata; plain Markdown contains their values.',
  section: 'Section layout is preserved in companion metadata.',
};
const STYLE_WARNING = 'Rich text styling beyond Markdown is preserved in companion metadata.';
const STYLE_MARKS = new Set(['underline', 'highlight', 'text_style', 'superscript', 'subscript']);

/** What the plain Markdown of `doc` cannot show, once each, in order of first occurrence. */
export function richWarnings(doc: Node): string[] {
  const found = new Set<string>();
  doc.descendants((node) => {
    const warning = NODE_WARNINGS[node.type.name];
    if (warning) found.add(warning);
    if (node.marks.some((mark) => STYLE_MARKS.has(mark.type.name))) found.add(STYLE_WARNING);
  });
  return [...found];
}
