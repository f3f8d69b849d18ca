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
export const KNOWN_HEADER_KEYS = ['title', 'area', 'type', 'created', 'updated', 'confidence', 'tags'] as const;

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

export function parseFrontmatter(text: string): ParsedPage {
  const none: ParsedPage = { frontmatter: null, body: text, raw: '' };
  if (!text.startsWith('---\n')) return none;
  const close = text.indexOf('\n---', 4);
  if (close < 0) return none;
  const raw = text.slice(4, close);
  let bodyStart = close + 4;
  if (text[bodyStart] === '\n') bodyStart += 1;
  const header: HeaderObject = {};
  // A key with no value may head a block list ("tags:" then "  - a" lines). The back end does not
  // read that form, but the writer rewrites the whole header, so dropping the items here would
  // delete them from the page on the next save; they are kept and written back as an inline list.
  let listKey: string | null = null;
  let listItems: string[] = [];
  const endList = () => {
    if (listKey !== null && listItems.length > 0) header[listKey] = listItems;
    listKey = null;
    listItems = [];
  };
  for (const rawLine of raw.split('\n')) {
    const line = rawLine.replace(/\s+$/, '');
    if (listKey !== null) {
      const item = /^\s*-(?:\s+(.*))?$/.exec(line);
      if (item) {
        const text = unquoteItem(item[1] ?? '');
        if (text !== '') listItems.push(text);
        continue;
      }
      endList();
    }
    if (line === '' || line.startsWith('#')) continue;
    const colon = line.indexOf(':');
    if (colon <= 0) continue;
    const key = line.slice(0, colon).trim();
    const value = line.slice(colon + 1).trim();
    if (value === '') {
      listKey = key;
      continue;
    }
    header[key] = convertValue(value);
  }
  endList();
  return { frontmatter: header, body: text.slice(bodyStart), raw };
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

export function serializeFrontmatter(header: HeaderObject | null | undefined, body: string): string {
  const keys = header ? Object.keys(header) : [];
  if (!header || keys.length === 0) return stripLeadingLineFeeds(body);
  const known = KNOWN_HEADER_KEYS.filter((key) => key in header);
  const others = keys.filter((key) => !(KNOWN_HEADER_KEYS as readonly string[]).includes(key)).sort();
  const lines = ['---'];
  for (const key of [...known, ...others]) {
    const value: unknown = header[key];
    if (!isWritten(value)) continue;
    lines.push(`${key}: ${formatValue(value)}`);
  }
  lines.push('---');
  return `${lines.join('\n')}\n\n${stripLeadingLineFeeds(body)}`;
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
  return serializeFrontmatter(header, setFirstHeading(parsed.body, normalized));
}
