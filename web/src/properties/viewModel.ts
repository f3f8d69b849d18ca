/**
 * The property views' data rules: field access, display titles, property typing, filtering,
 * sorting, kanban grouping, calendar placement and relative dates. Pure functions over the
 * store's page metadata and property registry.
 */
import { inferPropertyType, type HeaderValue, type PropertyType } from '../state/frontmatter';
import type { ViewFilter, ViewSort } from '../state/store';
import type { PageMetadata, PropertyRegistry } from '../state/types';

export interface Preset {
  type: PropertyType;
  values: string[];
}

export const PRESETS: Record<string, Preset> = {
  pinned: { type: 'checkbox', values: [] },
  tags: { type: 'list', values: [] },
  confidence: { type: 'text', values: ['low', 'medium', 'high'] },
  status: { type: 'text', values: ['active', 'draft', 'review', 'archived'] },
  source: { type: 'url', values: [] },
  owner: { type: 'text', values: [] },
};

export function fieldOf(page: PageMetadata, key: string): unknown {
  if (key === '__path') return page.path;
  if (key === '__modified') return page.file_modified;
  if (key === '__created') return page.file_created;
  return page.properties[key];
}

export function displayTitle(page: PageMetadata): string {
  const title = page.properties.title;
  if (typeof title === 'string' && title.trim() !== '') return title;
  return page.file_name.replace(/\.md$/, '');
}

/** The type of a header key: the registry's, else the preset's, else inferred from the value. */
export function propertyType(key: string, value: unknown, registry: PropertyRegistry): PropertyType {
  const known = registry[key]?.property_type;
  if (known) return known as PropertyType;
  const preset = PRESETS[key];
  if (preset) return preset.type;
  return inferPropertyType(value);
}

/** The starting value of a newly added key by its registry type. */
export function startingValue(key: string, registry: PropertyRegistry): HeaderValue {
  switch (registry[key]?.property_type) {
    case 'checkbox':
      return false;
    case 'number':
      return 0;
    case 'list':
      return [];
    default:
      return '';
  }
}

export const OPERATORS: Record<string, string[]> = {
  number: ['equals', 'not_equals', 'gt', 'lt', 'is_empty', 'is_not_empty'],
  checkbox: ['is_true', 'is_false'],
  date: ['equals', 'before', 'after', 'is_empty', 'is_not_empty'],
  list: ['list_contains', 'is_empty', 'is_not_empty'],
  text: ['equals', 'not_equals', 'contains', 'starts_with', 'is_empty', 'is_not_empty'],
};

export function operatorsFor(type: string | undefined): string[] {
  return OPERATORS[type ?? 'text'] ?? OPERATORS.text!;
}

/** Operators that take no value. */
export const VALUELESS = new Set(['is_true', 'is_false', 'is_empty', 'is_not_empty']);

function textOf(value: unknown): string {
  if (value === undefined || value === null) return '';
  if (Array.isArray(value)) return value.map((v) => String(v)).join(',');
  return String(value);
}

function isEmptyValue(value: unknown): boolean {
  return (
    value === undefined ||
    value === null ||
    value === false ||
    value === 0 ||
    value === '' ||
    (Array.isArray(value) && value.length === 0)
  );
}

export function passesFilter(page: PageMetadata, filter: ViewFilter): boolean {
  const field = fieldOf(page, filter.property);
  const f = textOf(field).toLowerCase();
  const v = textOf(filter.value).toLowerCase();
  switch (filter.operator) {
    case 'equals':
      return f === v;
    case 'not_equals':
      return f !== v;
    case 'contains':
      return f.includes(v);
    case 'starts_with':
      return f.startsWith(v);
    case 'gt':
      return Number(field) > Number(filter.value);
    case 'lt':
      return Number(field) < Number(filter.value);
    case 'is_true':
      return field === true;
    case 'is_false':
      return field === false || field === undefined || field === null;
    case 'before':
      return typeof field === 'string' && field < textOf(filter.value);
    case 'after':
      return typeof field === 'string' && field > textOf(filter.value);
    case 'list_contains':
      return Array.isArray(field) && field.some((item) => String(item) === textOf(filter.value));
    case 'is_empty':
      return isEmptyValue(field);
    case 'is_not_empty':
      return !isEmptyValue(field);
    default:
      return true;
  }
}

const collator = new Intl.Collator(undefined, { numeric: true });

export function comparePages(a: PageMetadata, b: PageMetadata, key: string): number {
  const x = fieldOf(a, key);
  const y = fieldOf(b, key);
  if (typeof x === 'number' && typeof y === 'number') return x - y;
  return collator.compare(textOf(x), textOf(y));
}

/** Filters, then sorts (stable; "desc" reverses); without a sort the metadata order stands. */
export function filterAndSort(
  pages: PageMetadata[],
  filters: ViewFilter[],
  sort: ViewSort | null,
): PageMetadata[] {
  const kept = pages.filter((page) => filters.every((filter) => passesFilter(page, filter)));
  if (!sort) return kept;
  const sign = sort.direction === 'desc' ? -1 : 1;
  return kept
    .map((page, index) => ({ page, index }))
    .sort((a, b) => sign * comparePages(a.page, b.page, sort.property) || a.index - b.index)
    .map((entry) => entry.page);
}

export const UNCATEGORIZED = 'Uncategorized';

export function columnName(value: unknown): string {
  if (value === undefined || value === null || value === '') return UNCATEGORIZED;
  if (Array.isArray(value))
    return value.length === 0 ? UNCATEGORIZED : value.map((v) => String(v)).join(', ');
  return String(value);
}

export interface KanbanColumn {
  name: string;
  pages: PageMetadata[];
}

/** Columns in the order their names first occur. */
export function groupPages(pages: PageMetadata[], key: string): KanbanColumn[] {
  const columns = new Map<string, KanbanColumn>();
  for (const page of pages) {
    const name = columnName(fieldOf(page, key));
    let column = columns.get(name);
    if (!column) {
      column = { name, pages: [] };
      columns.set(name, column);
    }
    column.pages.push(page);
  }
  return [...columns.values()];
}

/** The header value a card takes when moved into `column`. */
export function valueForColumn(column: string): string {
  return column === UNCATEGORIZED ? '' : column;
}

/** 42 local days from the Monday on or before the first of `month`'s month. */
export function calendarDays(month: Date): Date[] {
  const first = new Date(month.getFullYear(), month.getMonth(), 1);
  const offset = (first.getDay() + 6) % 7;
  return Array.from(
    { length: 42 },
    (_, i) => new Date(first.getFullYear(), first.getMonth(), 1 - offset + i),
  );
}

export function dayKey(date: Date): string {
  return `${date.getFullYear()}-${date.getMonth() + 1}-${date.getDate()}`;
}

/** Pages by the local calendar day of their chosen date; unparsable or missing dates are left out. */
export function placeOnDays(
  pages: PageMetadata[],
  field: 'file_modified' | 'file_created',
): Map<string, PageMetadata[]> {
  const days = new Map<string, PageMetadata[]>();
  for (const page of pages) {
    const text = page[field];
    if (!text) continue;
    const time = Date.parse(text);
    if (Number.isNaN(time)) continue;
    const key = dayKey(new Date(time));
    const list = days.get(key);
    if (list) list.push(page);
    else days.set(key, [page]);
  }
  return days;
}

const MONTHS = ['Jan', 'Feb', 'Mar', 'Apr', 'May', 'Jun', 'Jul', 'Aug', 'Sep', 'Oct', 'Nov', 'Dec'];

export function relativeDate(text: string | null | undefined, now: number = Date.now()): string {
  if (!text) return '—';
  const time = Date.parse(text);
  if (Number.isNaN(time)) return text;
  const s = (now - time) / 1000;
  if (s < 60) return 'just now';
  if (s < 3600) return `${Math.floor(s / 60)}m`;
  if (s < 86400) return `${Math.floor(s / 3600)}h`;
  if (s < 172800) return 'Yesterday';
  const date = new Date(time);
  return `${MONTHS[date.getMonth()]} ${date.getDate()}`;
}

/** "Mar 5, 2024" from "2024-03-05"; the text itself when it does not split into three numbers. */
export function formatDateValue(text: string): string {
  const parts = text.split('-').map((p) => Number(p));
  if (parts.length !== 3 || parts.some((n) => !Number.isFinite(n) || Number.isNaN(n))) return text;
  const [year, month, day] = parts as [number, number, number];
  const name = MONTHS[month - 1];
  if (!name) return text;
  return `${name} ${day}, ${year}`;
}

/** The single filter a property's filter button sets, or null for an empty value. */
export function filterFromValue(key: string, value: unknown): ViewFilter | null {
  if (value === undefined || value === null || value === '' || (Array.isArray(value) && value.length === 0))
    return null;
  if (Array.isArray(value)) return { property: key, operator: 'list_contains', value: String(value[0]) };
  if (value === true) return { property: key, operator: 'is_true', value: '' };
  if (value === false) return { property: key, operator: 'is_false', value: '' };
  return { property: key, operator: 'equals', value };
}

/** Header keys in panel order: title, area, type, created, updated, confidence, tags, then the rest by code. */
export function orderedKeys(keys: string[]): string[] {
  const fixed = ['title', 'area', 'type', 'created', 'updated', 'confidence', 'tags'];
  const rest = keys.filter((k) => !fixed.includes(k)).sort((a, b) => (a < b ? -1 : a > b ? 1 : 0));
  return [...fixed.filter((k) => keys.includes(k)), ...rest];
}

/** Every registry key and every key in any page's properties, by character code. */
export function propertyChoices(pages: PageMetadata[], registry: PropertyRegistry): string[] {
  const keys = new Set(Object.keys(registry));
  for (const page of pages) for (const key of Object.keys(page.properties)) keys.add(key);
  return [...keys].sort((a, b) => (a < b ? -1 : a > b ? 1 : 0));
}
