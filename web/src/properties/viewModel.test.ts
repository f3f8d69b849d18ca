import { beforeEach, describe, expect, it, vi } from 'vitest';

import { vault } from '../ipc/vault';
import { parseFrontmatter } from '../state/frontmatter';
import { resetStoreForTesting, useStore } from '../state/store';
import type { PageMetadata } from '../state/types';
import { filterByProperty, setPinned } from './PropertiesPanel';
import {
  calendarDays,
  dayKey,
  filterAndSort,
  groupPages,
  placeOnDays,
  propertyType,
  relativeDate,
  startingValue,
  valueForColumn,
} from './viewModel';
import { visibleRows } from './windowing';
import { toPagePath, toVaultPath } from '../ipc/paths';

function page(
  name: string,
  properties: Record<string, unknown>,
  modified = '2026-12-01T10:00:00Z',
): PageMetadata {
  return {
    path: toPagePath(`${name}.md`),
    file_name: `${name}.md`,
    file_size: 1,
    file_created: modified,
    file_modified: modified,
    properties,
    body_preview: '',
  };
}

describe('filtering', () => {
  const pages = [
    page('a', { n: 4, d: '2023-12-31', tags: ['a', 'b'], done: false, title: 'A' }),
    page('b', { n: 3, d: '2024-01-01', tags: [], done: true }),
    page('c', { n: 0, tags: ['x'] }),
  ];
  const names = (filter: { property: string; operator: string; value: unknown }) =>
    filterAndSort(pages, [filter], null).map((p) => p.file_name.replace('.md', ''));

  it.each([
    [{ property: 'nothing', operator: 'equals', value: '' }, ['a', 'b', 'c']],
    [{ property: 'n', operator: 'gt', value: '3' }, ['a']],
    [{ property: 'n', operator: 'lt', value: '3' }, ['c']],
    [{ property: 'd', operator: 'before', value: '2024-01-01' }, ['a']],
    [{ property: 'd', operator: 'after', value: '2023-12-31' }, ['b']],
    [{ property: 'done', operator: 'is_empty', value: '' }, ['a', 'c']],
    [{ property: 'n', operator: 'is_empty', value: '' }, ['c']],
    [{ property: 'done', operator: 'is_false', value: '' }, ['a', 'c']],
    [{ property: 'done', operator: 'is_true', value: '' }, ['b']],
    [{ property: 'tags', operator: 'equals', value: 'A,B' }, ['a']],
    [{ property: 'tags', operator: 'list_contains', value: 'x' }, ['c']],
    [{ property: 'tags', operator: 'is_not_empty', value: '' }, ['a', 'c']],
    [{ property: 'title', operator: 'contains', value: 'a' }, ['a']],
    [{ property: '__path', operator: 'starts_with', value: 'B' }, ['b']],
    [{ property: 'n', operator: 'not_equals', value: '0' }, ['a', 'b']],
    [{ property: 'n', operator: 'unknown_op', value: '0' }, ['a', 'b', 'c']],
  ])('%o', (filter, expected) => expect(names(filter)).toEqual(expected));
});

describe('sorting', () => {
  it('orders digit runs numerically, keeps ties in order, reverses for desc, numbers by value', () => {
    const pages = [
      page('p10', { name: 'page-10', n: 10 }),
      page('p2', { name: 'page-2', n: 9 }),
      page('t1', { n: 9 }),
      page('t2', { n: 9 }),
    ];
    const order = (property: string, direction: 'asc' | 'desc') =>
      filterAndSort(pages, [], { property, direction }).map((p) => p.file_name.replace('.md', ''));
    expect(order('name', 'asc')).toEqual(['t1', 't2', 'p2', 'p10']);
    expect(order('n', 'asc')).toEqual(['p2', 't1', 't2', 'p10']);
    expect(order('n', 'desc')).toEqual(['p10', 'p2', 't1', 't2']);
    expect(filterAndSort(pages, [], null)).toEqual(pages);
  });

  it('title sort puts pages without a title property first', () => {
    const pages = [page('zz', { title: 'Alpha' }), page('aa', {})];
    expect(filterAndSort(pages, [], { property: 'title', direction: 'asc' }).map((p) => p.path)).toEqual([
      'aa.md',
      'zz.md',
    ]);
  });
});

describe('grouping', () => {
  it('names columns by value, in first-occurrence order', () => {
    const pages = [
      page('a', { tags: ['x', 'y'] }),
      page('b', {}),
      page('c', { tags: [] }),
      page('d', { tags: ['x', 'y'] }),
      page('e', { tags: 'solo' }),
    ];
    const columns = groupPages(pages, 'tags');
    expect(columns.map((c) => [c.name, c.pages.length])).toEqual([
      ['x, y', 2],
      ['Uncategorized', 2],
      ['solo', 1],
    ]);
    expect(valueForColumn('Uncategorized')).toBe('');
    expect(valueForColumn('x, y')).toBe('x, y');
  });
});

describe('calendar', () => {
  it('starts the grid on the Monday on or before the first', () => {
    const june2026 = calendarDays(new Date(2026, 5, 1)); // Monday 1 June 2026
    expect(june2026[0]!.getDate()).toBe(1);
    expect(june2026).toHaveLength(42);
    const march2026 = calendarDays(new Date(2026, 2, 1)); // Sunday 1 March 2026
    expect([march2026[0]!.getMonth(), march2026[0]!.getDate()]).toEqual([1, 23]);
  });

  it('places pages on the local day of the chosen date and leaves out bad dates', () => {
    const local = new Date(2026, 11, 3, 23, 30).toISOString();
    const pages = [page('a', {}, local), page('b', {}, 'not a date'), { ...page('c', {}), file_created: '' }];
    const days = placeOnDays(pages, 'file_modified');
    expect(days.get(dayKey(new Date(2026, 11, 3)))?.map((p) => p.path)).toEqual(['a.md']);
    expect([...days.values()].flat()).toHaveLength(2);
    expect(placeOnDays(pages, 'file_created').size).toBe(1);
  });
});

describe('relative dates and typing', () => {
  const now = Date.parse('2026-12-17T12:00:00Z');
  it.each([
    [null, '—'],
    ['garbage', 'garbage'],
    ['2026-12-17T11:59:30Z', 'just now'],
    ['2026-12-17T11:15:00Z', '45m'],
    ['2026-12-17T02:00:00Z', '10h'],
    ['2026-12-16T06:00:00Z', 'Yesterday'],
  ])('%s -> %s', (text, expected) => expect(relativeDate(text, now)).toBe(expected));

  it('types by registry, then preset, then value', () => {
    const registry = { status: { property_type: 'list', usage_count: 1, known_values: [] } };
    expect(propertyType('status', 'x', registry)).toBe('list');
    expect(propertyType('source', 'x', {})).toBe('url');
    expect(propertyType('due', '2026-01-02', {})).toBe('date');
    expect(propertyType('n', 4, {})).toBe('number');
    expect(startingValue('n', { n: { property_type: 'number', usage_count: 1, known_values: [] } })).toBe(0);
    expect(startingValue('new', {})).toBe('');
  });
});

describe('header edits through the store', () => {
  beforeEach(() => {
    resetStoreForTesting();
    useStore.setState({ vaultPath: toVaultPath('/v') });
    useStore.getState().openFile(toPagePath('p.md'), '---\ntitle: P\ntags:\n  - a\n---\nBody\n');
  });
  const reparsed = () => parseFrontmatter(useStore.getState().openFiles[0]!.content);

  it('round-trips typed values through the header writer', () => {
    const store = useStore.getState();
    store.setFrontmatterKey('p.md', 'count', 3);
    store.setFrontmatterKey('p.md', 'done', true);
    store.setFrontmatterKey('p.md', 'due', '2026-01-02');
    store.setFrontmatterKey('p.md', 'tags', ['a', 'b']);
    store.setFrontmatterKey('p.md', 'status', '');
    const parsed = reparsed();
    expect(parsed.frontmatter).toMatchObject({
      title: 'P',
      count: 3,
      done: true,
      due: '2026-01-02',
      tags: ['a', 'b'],
    });
    expect(parsed.frontmatter).not.toHaveProperty('status');
    expect(parsed.body).toContain('Body');
    store.removeFrontmatterKey('p.md', 'done');
    expect(reparsed().frontmatter).not.toHaveProperty('done');
  });

  it('pinning adds the page to the end of the favourites and unpinning removes it', () => {
    const spy = vi.spyOn(vault, 'setFavorites').mockResolvedValue(null);
    useStore.setState({ favorites: ['x.md'] });
    setPinned('p.md', true);
    expect(useStore.getState().favorites).toEqual(['x.md', 'p.md']);
    expect(reparsed().frontmatter?.pinned).toBe(true);
    setPinned('p.md', false);
    expect(useStore.getState().favorites).toEqual(['x.md']);
    expect(spy).toHaveBeenLastCalledWith('/v', ['x.md']);
  });

  it('a tag pill filter opens the table with one list_contains filter', () => {
    useStore.setState({ viewFilters: [{ property: 'x', operator: 'equals', value: 'y' }] });
    filterByProperty('tags', ['ml']);
    expect(useStore.getState().viewMode).toBe('table');
    expect(useStore.getState().viewFilters).toEqual([
      { property: 'tags', operator: 'list_contains', value: 'ml' },
    ]);
    filterByProperty('tags', []);
    expect(useStore.getState().viewFilters).toHaveLength(1);
  });
});

describe('windowing', () => {
  it('renders only the rows in view of 10,000', () => {
    const window = visibleRows(37 * 5000, 740, 37, 10000);
    expect(window.end - window.start).toBeLessThan(50);
    expect(window.start).toBeLessThanOrEqual(5000);
    expect(window.end).toBeGreaterThan(5020);
    expect(visibleRows(0, 740, 37, 3)).toEqual({ start: 0, end: 3 });
  });
});
