import { describe, expect, it } from 'vitest';

import type { VaultNode } from '../state/types';
import { suggestionsOf } from '../inspector/Inspector';
import { recentPages, titleMatches } from './SearchPanel';
import { ancestorFolders, duplicateCandidate, folderNameError, outlineOf, sortChildren } from './treeModel';
import { toPagePath } from '../ipc/paths';

const node = (name: string, is_dir: boolean): VaultNode => ({
  name,
  path: name,
  is_dir,
  children: [],
  page_count: null,
});

describe('tree order', () => {
  const nodes = [node('b.md', false), node('Zeta', true), node('a.md', false), node('alpha', true)];
  it.each([
    ['folders', ['alpha', 'Zeta', 'a.md', 'b.md']],
    ['name', ['a.md', 'alpha', 'b.md', 'Zeta']],
    ['reverse', ['Zeta', 'b.md', 'alpha', 'a.md']],
  ] as const)('orders by %s', (order, names) => {
    expect(sortChildren(nodes, order).map((n) => n.name)).toEqual(names);
  });
});

describe('new pages and folders', () => {
  const projects: VaultNode = {
    ...node('projects', true),
    children: [node('archive', true), node('Archive.md', false)],
  };
  it.each([
    ['a/b', projects, 'Invalid characters'],
    ['a\\b', projects, 'Invalid characters'],
    ['what?', projects, 'Invalid characters'],
    ['.hidden', projects, 'Cannot start with a dot'],
    ['Archive', projects, 'A folder with this name already exists'],
    ['Archive.md', projects, null],
    ['Ideas', projects, null],
    ['Ideas', null, null],
  ])('the folder name %j is judged %j', (name, parent, error) => {
    expect(folderNameError(name, parent)).toBe(error);
  });

  it('numbers duplicates from the second copy on', () => {
    expect([1, 2, 3].map((n) => duplicateCandidate('a/b.md', n))).toEqual([
      'a/b-copy.md',
      'a/b-copy-2.md',
      'a/b-copy-3.md',
    ]);
  });

  it('lists the ancestor folders of a page', () => {
    expect(ancestorFolders('a/b/c.md')).toEqual(['a', 'a/b']);
    expect(ancestorFolders('c.md')).toEqual([]);
  });
});

describe('outline', () => {
  it('reads headings with their level and body line, closing runs of # removed', () => {
    const body = [
      '# Title',
      'text',
      '## Plan ##',
      '#NoSpace',
      '####### Seven',
      '### Spaced   ',
      '## C#',
    ].join('\n');
    expect(outlineOf(body)).toEqual([
      { level: 1, text: 'Title', line: 1 },
      { level: 2, text: 'Plan', line: 3 },
      { level: 3, text: 'Spaced', line: 6 },
      { level: 2, text: 'C', line: 7 },
    ]);
  });

  it('skips fenced blocks, including indented fences, and keeps counting their lines', () => {
    const body = ['```js', '# not a heading', '```', '  ```', '## hidden', '  ```', '###### Six'].join('\n');
    expect(outlineOf(body)).toEqual([{ level: 6, text: 'Six', line: 7 }]);
  });

  it('gives nothing for an empty body', () => {
    expect(outlineOf('')).toEqual([]);
  });
});

describe('search panel helpers', () => {
  it('lists recent pages once each, newest first, at most ten', () => {
    const history = ['a', 'b', 'a', ...Array.from({ length: 12 }, (_, i) => `p${i}`), 'b'].map(toPagePath);
    const recent = recentPages(history);
    expect(recent).toHaveLength(10);
    expect(recent[0]).toBe('b');
    expect(new Set(recent).size).toBe(10);
    expect(recentPages([toPagePath('x'), toPagePath('y'), toPagePath('x')])).toEqual(['x', 'y']);
  });

  it('falls back to title matches in any case, at most fifty, without snippets', () => {
    const pages = Array.from({ length: 60 }, (_, i) => ({
      title: `Plan ${i}`,
      path: toPagePath(`p${i}.md`),
    }));
    pages.push({ title: 'Other', path: toPagePath('o.md') });
    const found = titleMatches(pages, 'pLAN');
    expect(found).toHaveLength(50);
    expect(found[0]).toEqual({ path: toPagePath('p0.md'), title: 'Plan 0', snippet: '', score: 0 });
  });
});

describe('inspector suggestions', () => {
  const links = ['a', 'b', 'c', 'd', 'e'].map((p) => ({
    path: toPagePath(p),
    title: p.toUpperCase(),
    context: `ctx ${p}`,
  }));
  it('shows the first three backlinks not ignored, in the back end order', () => {
    expect(suggestionsOf(links, new Set()).map((s) => s.path)).toEqual(['a', 'b', 'c']);
    expect(suggestionsOf(links, new Set(['a'])).map((s) => s.path)).toEqual(['b', 'c', 'd']);
    expect(suggestionsOf(links.slice(0, 1), new Set(['a']))).toEqual([]);
  });
});
