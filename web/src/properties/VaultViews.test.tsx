import { act } from 'react';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';

import { resetStoreForTesting, useStore } from '../state/store';
import type { PageMetadata } from '../state/types';
import { render } from '../test/render';
import { CardsView, KanbanView, TableView } from './VaultViews';
import { toPagePath } from '../ipc/paths';

const PAGES = 10_000;
const AREAS = ['projects', 'research', 'ideas', 'people'];

function vaultOf(count: number): PageMetadata[] {
  return Array.from({ length: count }, (_, i) => ({
    path: toPagePath(`p/page-${i}.md`),
    file_name: `page-${i}.md`,
    file_size: 1,
    file_created: '2026-12-01T10:00:00Z',
    file_modified: '2026-12-01T10:00:00Z',
    properties: { title: `Page ${i}`, area: AREAS[i % AREAS.length], tags: ['a'] },
    body_preview: '',
  }));
}

/** Scrolls `element` to `top` as the browser would: offset first, then the scroll event. */
function scrollTo(element: HTMLElement, top: number) {
  Object.defineProperty(element, 'scrollTop', { configurable: true, value: top });
  act(() => {
    element.dispatchEvent(new Event('scroll'));
  });
}

describe('property views on 10,000 pages render only the rows in view', () => {
  beforeEach(() => {
    resetStoreForTesting();
    // The path sort orders digit runs by value, so row i is page i.
    useStore.getState().setAllPagesMetadata(vaultOf(PAGES));
    useStore.getState().setViewSort({ property: '__path', direction: 'asc' });
  });
  afterEach(() => resetStoreForTesting());

  it('table: a few dozen rows, and the rows under the scrolled-to offset after a scroll', () => {
    const view = render(<TableView />);
    const rows = () =>
      [...view.container.querySelectorAll('.vault-table-row')].map(
        (r) => r.querySelector('.cell-title')!.textContent,
      );
    expect(rows().length).toBeGreaterThan(10);
    expect(rows().length).toBeLessThan(60);
    scrollTo(view.container.querySelector<HTMLElement>('.view-scroll')!, 37 * 6000);
    expect(rows().length).toBeLessThan(60);
    expect(rows()).toContain('Page 6000');
    expect(rows()).not.toContain('Page 0');
    view.unmount();
  });

  it('kanban: every column holds a few cards of its 2,500', () => {
    const view = render(<KanbanView />);
    const columns = view.container.querySelectorAll('[data-testid="kanban-column"]');
    expect(columns).toHaveLength(AREAS.length);
    for (const column of columns) {
      expect(column.querySelector('.kanban-column-count')!.textContent).toBe(String(PAGES / AREAS.length));
      const cards = column.querySelectorAll('.kanban-card').length;
      expect(cards).toBeGreaterThan(0);
      expect(cards).toBeLessThan(30);
    }
    view.unmount();
  });

  it('cards: a few rows of cards', () => {
    const view = render(<CardsView />);
    const cards = view.container.querySelectorAll('.vault-card').length;
    expect(cards).toBeGreaterThan(0);
    expect(cards).toBeLessThan(200);
    view.unmount();
  });
});
