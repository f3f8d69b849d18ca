/**
 * Checking and converting the arguments of the rich commands that take values. Each reader returns
 * the node or mark attributes to apply, or null when the arguments are invalid.
 */

/** A command's arguments, by name. */
export type RichArguments = Record<string, unknown>;

const FONTS = ['sans', 'serif', 'mono'];
const MAX_HREF = 2000;
const MAX_LANGUAGE = 100;
const MAX_FOOTNOTE_TEXT = 10000;
const MAX_FOOTNOTE_LABEL = 100;
const MAX_CHART_ENTRIES = 30;
const MAX_CHART_LABEL = 120;
const MAX_CHART_MAGNITUDE = 1e12;
const MAX_CHART_TITLE = 500;
const MAX_LAYOUT_TEXT = 500;

const isFiniteNumber = (value: unknown): value is number =>
  typeof value === 'number' && Number.isFinite(value);
const inRange = (value: unknown, low: number, high: number) =>
  isFiniteNumber(value) && value >= low && value <= high;

/** True for a colour written "#" and 3, 4, 6 or 8 hex digits. */
export function isStyleColour(value: unknown): boolean {
  return typeof value === 'string' && /^#([0-9a-f]{3,4}|[0-9a-f]{6}|[0-9a-f]{8})$/i.test(value);
}

/** The `text_style` attributes given (font, size, colour), each checked only when present. */
export function textStyleArguments(args: RichArguments): RichArguments | null {
  const attrs: RichArguments = {};
  if (args.font !== undefined) {
    if (typeof args.font !== 'string' || !FONTS.includes(args.font)) return null;
    attrs.font = args.font;
  }
  if (args.size !== undefined) {
    if (!inRange(args.size, 8, 72)) return null;
    attrs.size = args.size;
  }
  if (args.color !== undefined) {
    if (!isStyleColour(args.color)) return null;
    attrs.color = args.color;
  }
  return attrs;
}

/** True for a link address the rich page keeps: web, mail or bookmark, no blanks or control characters. */
export function isLinkAddress(href: unknown): href is string {
  return (
    typeof href === 'string' &&
    href.length <= MAX_HREF &&
    /^(https?:\/\/|mailto:|#)/i.test(href) &&
    // eslint-disable-next-line no-control-regex
    !/[\u0000-\u0020]/.test(href)
  );
}

/** The link's address and the text to insert when nothing is selected. */
export function linkArguments(args: RichArguments): { href: string; text: string } | null {
  if (!isLinkAddress(args.href)) return null;
  if (args.text !== undefined && typeof args.text !== 'string') return null;
  const text = typeof args.text === 'string' && args.text !== '' ? args.text : args.href;
  return { href: args.href, text: text.slice(0, MAX_HREF) };
}

/** The code block's `params`: the language, cut to 100 characters. */
export function codeBlockArguments(args: RichArguments): { params: string } | null {
  if (args.language !== undefined && typeof args.language !== 'string') return null;
  return { params: (args.language ?? '').slice(0, MAX_LANGUAGE) };
}

/** The footnote's label and text. */
export function footnoteArguments(args: RichArguments): { label: string; text: string } | null {
  const label = args.label ?? '1';
  const { text } = args;
  if (typeof text !== 'string' || text.trim() === '' || text.length > MAX_FOOTNOTE_TEXT) return null;
  if (typeof label !== 'string' || label.length > MAX_FOOTNOTE_LABEL) return null;
  return { label, text };
}

/** The chart's attributes. */
export function chartArguments(args: RichArguments): RichArguments | null {
  const { labels, values } = args;
  if (!Array.isArray(labels) || !Array.isArray(values)) return null;
  if (labels.length === 0 || labels.length !== values.length || labels.length > MAX_CHART_ENTRIES)
    return null;
  if (!labels.every((label) => typeof label === 'string' && label.length <= MAX_CHART_LABEL)) return null;
  if (!values.every((value) => isFiniteNumber(value) && Math.abs(value) <= MAX_CHART_MAGNITUDE)) return null;
  const kind = args.kind ?? 'bar';
  if (kind !== 'bar' && kind !== 'line' && kind !== 'pie') return null;
  const title = typeof args.title === 'string' ? args.title : 'Chart';
  return {
    title: title.slice(0, MAX_CHART_TITLE),
    kind,
    labels: [...labels],
    values: [...values],
    sourceIds: Array.isArray(args.sourceIds) ? [...args.sourceIds] : [],
  };
}

const LAYOUT_RULES: Record<string, (value: unknown) => boolean> = {
  paper: (v) => v === 'A4' || v === 'Letter',
  orientation: (v) => v === 'portrait' || v === 'landscape',
  font: (v) => typeof v === 'string' && FONTS.includes(v),
  columns: (v) => v === 1 || v === 2 || v === 3,
  marginMm: (v) => inRange(v, 5, 50),
  fontSizePt: (v) => inRange(v, 8, 36),
  lineHeight: (v) => inRange(v, 1, 2.5),
  pageNumbers: (v) => typeof v === 'boolean',
  header: (v) => typeof v === 'string' && v.length <= MAX_LAYOUT_TEXT,
  footer: (v) => typeof v === 'string' && v.length <= MAX_LAYOUT_TEXT,
};

/** The layout members to merge into the document's `layout`; any unknown or invalid member refuses all. */
export function layoutArguments(args: RichArguments): RichArguments | null {
  for (const [name, value] of Object.entries(args)) {
    const rule = LAYOUT_RULES[name];
    if (!rule || !rule(value)) return null;
  }
  return { ...args };
}

const clamp = (value: unknown, fallback: number, high: number) => {
  const number = isFiniteNumber(value) ? Math.trunc(value) : fallback;
  return Math.min(high, Math.max(1, number));
};

/** The table's size: rows clamped to 1..30, columns to 1..20, 3 each by default. */
export function tableArguments(args: RichArguments): { rows: number; cols: number } {
  return { rows: clamp(args.rows, 3, 30), cols: clamp(args.cols, 3, 20) };
}
