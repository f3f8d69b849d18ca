/**
 * The web UI's page-header model: splitting a page into its header and body, writing a header
 * back, and the title and file-name rules that go with it. Pure functions on text; nothing here
 * touches React, the DOM or the back end.
 *
 * The back end reads the same header with its own, simpler reader (it strips every double quote
 * at either end of a value and knows no escapes). The writer therefore never escapes: a quoted
 * value keeps its inner double quotes as they are, and the reader here takes the text between the
 * outer quotes unchanged, so a page written here reads back with the same values on both sides.
 * WARNING: a text value that itself begins or ends with a double quote cannot survive the back
 * end's reader; nothing can be written that it would read back unchanged.
 */

export type HeaderValue = string | number | boolean | string[];
export type HeaderObject = Record<string, HeaderValue>;

export interface ParsedPage {
  /** The parsed header, or null when the page has none. */
  frontmatter: HeaderObject | null;
  body: string;
  /** The header text between the two marker lines (empty without a header). */
  raw: string;
}

/** The keys the writer puts first, in this order; every other key follows sorted by code unit. */
export const KNOWN_HEADER_KEYS = [
  'title',
  'area',
  'type',
  'created',
  'updated',
  'confidence',
  'tags',
] as const;

const NUMBER_PATTERN = /^-?\d+(\.\d+)?$/;

function unquoteItem(item: string): string {
  let text = item.trim();
  if (text.startsWith('"')) text = text.slice(1);
  if (text.endsWith('"')) text = text.slice(0, -1);
  return text;
}

function convertValue(value: string): HeaderValue {
  if (value.startsWith('[') && value.endsWith(']')) {
    return value
      .slice(1, -1)
      .split(',')
      .map(unquoteItem)
      .filter((item) => item !== '');
  }
  if (value.length >= 2 && value.startsWith('"') && value.endsWith('"')) return value.slice(1, -1);
  if (value === 'true') return true;
  if (value === 'false') return false;
  if (NUMBER_PATTERN.test(value)) return Number(value);
  return value;
}

/** Where a page's header lies: its text between the marker lines, and where the body starts. */
interface HeaderBlock {
  raw: string;
  /** Index of the line feed before the closing marker. */
  close: number;
  bodyStart: number;
}

function locateHeader(text: string): HeaderBlock | null {
  if (!text.startsWith('---\n')) return null;
  const close = text.indexOf('\n---', 4);
  if (close < 0) return null;
  let bodyStart = close + 4;
  if (text[bodyStart] === '\n') bodyStart += 1;
  return { raw: text.slice(4, close), close, bodyStart };
}

/**
 * One piece of a header as written: a key with its value line (and, for a block list, its item
 * lines), or a line that carries no key (blank, comment, anything else), kept only to be written
 * back unchanged.
 */
interface HeaderEntry {
  key: string | null;
  /** The value the entry sets; absent when it sets none (an empty value without list items). */
  value?: HeaderValue;
  lines: string[];
}

function headerEntries(raw: string): HeaderEntry[] {
  const entries: HeaderEntry[] = [];
  if (raw === '') return entries;
  // A key with no value may head a block list ("tags:" then "  - a" lines). The back end does not
  // read that form, but its items are kept so that a page written back as an inline list keeps them.
  let list: { entry: HeaderEntry; items: string[] } | null = null;
  const endList = () => {
    if (list !== null && list.items.length > 0) list.entry.value = list.items;
    list = null;
  };
  for (const written of raw.split('\n')) {
    const line = written.replace(/\s+$/, '');
    if (list !== null) {
      const item = /^\s*-(?:\s+(.*))?$/.exec(line);
      if (item) {
        const text = unquoteItem(item[1] ?? '');
        if (text !== '') list.items.push(text);
        list.entry.lines.push(written);
        continue;
      }
      endList();
    }
    const colon = line.indexOf(':');
    if (line === '' || line.startsWith('#') || colon <= 0) {
      entries.push({ key: null, lines: [written] });
      continue;
    }
    const entry: HeaderEntry = { key: line.slice(0, colon).trim(), lines: [written] };
    entries.push(entry);
    const value = line.slice(colon + 1).trim();
    if (value === '') list = { entry, items: [] };
    else entry.value = convertValue(value);
  }
  endList();
  return entries;
}

/** The header an entry list gives: a later entry of a key replaces an earlier one. */
function headerOf(entries: HeaderEntry[]): HeaderObject {
  const header: HeaderObject = {};
  for (const { key, value } of entries) if (key !== null && value !== undefined) header[key] = value;
  return header;
}

export function parseFrontmatter(text: string): ParsedPage {
  const block = locateHeader(text);
  if (!block) return { frontmatter: null, body: text, raw: '' };
  return {
    frontmatter: headerOf(headerEntries(block.raw)),
    body: text.slice(block.bodyStart),
    raw: block.raw,
  };
}

const QUOTE_TRIGGERS = /[:#\-[\]{},&*?|<>=!%@`]/;

function formatText(text: string): string {
  if (text === '') return '""';
  if (QUOTE_TRIGGERS.test(text) || /^\s|\s$/.test(text)) return `"${text}"`;
  return text;
}

function formatValue(value: unknown): string {
  if (typeof value === 'boolean') return value ? 'true' : 'false';
  if (typeof value === 'number') return String(value);
  if (Array.isArray(value)) return `[${value.map((item) => formatText(String(item))).join(', ')}]`;
  return formatText(String(value));
}

function isWritten(value: unknown): boolean {
  if (value === null || value === undefined || value === '') return false;
  if (Array.isArray(value) && value.length === 0) return false;
  return true;
}

function stripLeadingLineFeeds(body: string): string {
  return body.replace(/^\n+/, '');
}

/** A key's place among the known keys, or -1. */
const knownRank = (key: string) => (KNOWN_HEADER_KEYS as readonly string[]).indexOf(key);

/** The writer's key order: known keys in their order, then every other key sorted by code unit. */
function writingOrder(keys: string[]): string[] {
  return [
    ...KNOWN_HEADER_KEYS.filter((key) => keys.includes(key)),
    ...keys.filter((key) => knownRank(key) < 0).sort(),
  ];
}

export function serializeFrontmatter(header: HeaderObject | null | undefined, body: string): string {
  const keys = header ? Object.keys(header) : [];
  if (!header || keys.length === 0) return stripLeadingLineFeeds(body);
  const lines = ['---'];
  for (const key of writingOrder(keys)) {
    const value: unknown = header[key];
    if (!isWritten(value)) continue;
    lines.push(`${key}: ${formatValue(value)}`);
  }
  lines.push('---');
  return `${lines.join('\n')}\n\n${stripLeadingLineFeeds(body)}`;
}

/** A value as the writer sees it: one it would not write counts as absent. */
function writtenValue(value: unknown): unknown {
  return isWritten(value) ? value : undefined;
}

function sameValue(a: unknown, b: unknown): boolean {
  if (Array.isArray(a) && Array.isArray(b))
    return a.length === b.length && a.every((item, i) => item === b[i]);
  return a === b;
}

/**
 * The page text for `header` and `body`, written over `previous`, the page's current text. The
 * user's header bytes stay wherever no value changed: quoting, comments, blank lines, key order,
 * block lists and keys the writer would drop (`tags: []`) are kept as written. A changed value
 * rewrites its own entry in place (a key written several times keeps one entry, at its last place);
 * a removed key loses its entry; a new key goes before the first known key that the writer puts
 * after it, else after the last line. Without a header in `previous` the header is written afresh
 * (`serializeFrontmatter`), and a page without header keys keeps its body as it stands.
 */
export function rewritePage(previous: string, header: HeaderObject | null | undefined, body: string): string {
  const next = header ?? {};
  const block = locateHeader(previous);
  if (!block) return Object.values(next).some(isWritten) ? serializeFrontmatter(next, body) : body;

  const entries = headerEntries(block.raw);
  const before = headerOf(entries);
  const changed = (key: string) => !sameValue(writtenValue(before[key]), writtenValue(next[key]));
  const last = new Map<string, number>();
  entries.forEach((entry, i) => entry.key !== null && last.set(entry.key, i));
  const added = writingOrder(Object.keys(next).filter((key) => !last.has(key) && isWritten(next[key])));
  const closing = previous.slice(block.close, block.bodyStart);
  if (added.length === 0 && ![...last.keys()].some(changed)) return `---\n${block.raw}${closing}${body}`;

  const out: Array<{ key: string | null; text: string }> = [];
  entries.forEach((entry, i) => {
    const { key } = entry;
    if (key === null || !changed(key)) {
      for (const text of entry.lines) out.push({ key, text });
    } else if (last.get(key) === i && isWritten(next[key])) {
      out.push({ key, text: `${key}: ${formatValue(next[key])}` });
    }
  });
  for (const key of added) {
    const line = { key, text: `${key}: ${formatValue(next[key])}` };
    const rank = knownRank(key);
    const slot = rank < 0 ? -1 : out.findIndex((o) => o.key !== null && knownRank(o.key) > rank);
    out.splice(slot >= 0 ? slot : lastNonBlank(out) + 1, 0, line);
  }
  if (out.every((o) => o.text.trim() === '')) return stripLeadingLineFeeds(body);
  return `---\n${out.map((o) => o.text).join('\n')}${closing}${body}`;
}

function lastNonBlank(lines: Array<{ text: string }>): number {
  for (let i = lines.length - 1; i >= 0; i -= 1) if (lines[i]!.text.trim() !== '') return i;
  return -1;
}

export type PropertyType = 'checkbox' | 'number' | 'list' | 'date' | 'link' | 'url' | 'text';

export function inferPropertyType(value: unknown): PropertyType {
  if (typeof value === 'boolean') return 'checkbox';
  if (typeof value === 'number') return 'number';
  if (Array.isArray(value)) return 'list';
  const text = String(value);
  if (/^\d{4}-\d{2}-\d{2}$/.test(text)) return 'date';
  if (text.startsWith('[[') && text.endsWith(']]') && text.length > 4) return 'link';
  if (text.startsWith('http://') || text.startsWith('https://')) return 'url';
  return 'text';
}

/** A readable title from a page path's file name. */
export function titleFromPath(path: string): string {
  const segments = path.split('/');
  const name = (segments[segments.length - 1] ?? '').replace(/\.md$/, '');
  const title = name.replace(/[-_]+/g, ' ').replace(/\s+/g, ' ').trim();
  return title === '' ? 'Untitled' : title;
}

export function normalizeTitle(title: string, path: string): string {
  const cleaned = title.trim().replace(/\s+/g, ' ');
  return cleaned === '' ? titleFromPath(path) : cleaned;
}

/** The title of an open page record: the header title, else the file name, else "Untitled". */
export function titleByNameRule(header: HeaderObject | null, path: string): string {
  const title = header?.title;
  if (typeof title === 'string' && title !== '') return title;
  if (title !== undefined && typeof title !== 'string') return String(title);
  const segments = path.split('/');
  const name = (segments[segments.length - 1] ?? '').replace(/\.md$/, '');
  return name === '' ? 'Untitled' : name;
}

/**
 * The file-name stem of a title: lower case, accents dropped (é gives e), apostrophes removed, every
 * other run of characters besides a–z and 0–9 one "-", none at either end. Empty when no a–z or 0–9
 * is left.
 */
export function titleSlug(title: string): string {
  return title
    .trim()
    .toLowerCase()
    .normalize('NFKD')
    .replace(/[\u0300-\u036f]/g, '')
    .replace(/['\u2018\u2019]/g, '')
    .replace(/[^a-z0-9]+/g, '-')
    .replace(/^-|-$/g, '');
}

/** The file-name stem of a title (`titleSlug`), or "untitled" when that is empty. */
export function slugifyTitle(title: string): string {
  const slug = titleSlug(title);
  return slug === '' ? 'untitled' : slug;
}

export function pathForTitle(path: string, title: string): string {
  const slash = path.lastIndexOf('/');
  const file = `${slugifyTitle(title)}.md`;
  return slash < 0 ? file : `${path.slice(0, slash)}/${file}`;
}

export function setFirstHeading(body: string, title: string): string {
  const lines = body.split('\n');
  const index = lines.findIndex((line) => /^#\s/.test(line));
  if (index >= 0) {
    lines[index] = `# ${title}`;
    return lines.join('\n');
  }
  if (body.trim() === '') return `# ${title}\n\n`;
  return `# ${title}\n\n${body}`;
}

/** Today's date in UTC as YYYY-MM-DD. */
export function todayUtc(now: Date = new Date()): string {
  return now.toISOString().slice(0, 10);
}

export function retitlePage(content: string, path: string, title: string, now: Date = new Date()): string {
  const normalized = normalizeTitle(title, path);
  const parsed = parseFrontmatter(content);
  const header: HeaderObject = { ...(parsed.frontmatter ?? {}), title: normalized, updated: todayUtc(now) };
  return rewritePage(content, header, setFirstHeading(parsed.body, normalized));
}
