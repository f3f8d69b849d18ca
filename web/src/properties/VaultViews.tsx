/**
 * The four vault views over the page metadata, table, kanban, calendar and cards, with the
 * shared filter bar and sort order from the store. Long lists render only the rows in view.
 */
import { useMemo, useRef, useState } from 'react';

import { Glyph } from '../graph/glyphs';
import { useStore, type ViewFilter } from '../state/store';
import type { PageMetadata } from '../state/types';
import { plural } from '../ui/plural';
import { moveCard, openFromView } from './openFromView';
import {
  calendarDays,
  dayKey,
  displayTitle,
  filterAndSort,
  groupPages,
  operatorsFor,
  placeOnDays,
  propertyChoices,
  relativeDate,
  VALUELESS,
} from './viewModel';
import { useRowWindow } from './windowing';

function useFilteredPages(): PageMetadata[] {
  const pages = useStore((s) => s.allPagesMetadata);
  const filters = useStore((s) => s.viewFilters);
  const sort = useStore((s) => s.viewSort);
  return useMemo(() => filterAndSort(pages, filters, sort), [pages, filters, sort]);
}

function tagsOf(page: PageMetadata): string[] {
  const tags = page.properties.tags;
  return Array.isArray(tags) ? tags.map((t) => String(t)) : [];
}

export function FilterBar({ count }: { count: number }) {
  const pages = useStore((s) => s.allPagesMetadata);
  const registry = useStore((s) => s.propertyRegistry);
  const filters = useStore((s) => s.viewFilters);
  const choices = useMemo(() => propertyChoices(pages, registry), [pages, registry]);
  const store = useStore.getState;
  const update = (index: number, change: Partial<ViewFilter>) => {
    const current = filters[index];
    if (current) store().updateViewFilter(index, { ...current, ...change });
  };
  return (
    <div className="view-filterbar" data-testid="view-filterbar">
      <div className="filterbar-row">
        <span className="filterbar-label">Filters</span>
        <button
          type="button"
          className="filterbar-add"
          onClick={() =>
            store().addViewFilter({ property: choices[0] ?? 'area', operator: 'equals', value: '' })
          }
        >
          + Add filter
        </button>
        <span className="filterbar-count">{plural(count, 'page')}</span>
      </div>
      {filters.length > 0 && (
        <div className="filterbar-list">
          {filters.map((filter, index) => {
            const type = registry[filter.property]?.property_type;
            return (
              <div key={index} className="filterbar-chip">
                <select value={filter.property} onChange={(e) => update(index, { property: e.target.value })}>
                  {(choices.includes(filter.property) ? choices : [filter.property, ...choices]).map(
                    (key) => (
                      <option key={key} value={key}>
                        {key}
                      </option>
                    ),
                  )}
                </select>
                <select value={filter.operator} onChange={(e) => update(index, { operator: e.target.value })}>
                  {operatorsFor(type).map((op) => (
                    <option key={op} value={op}>
                      {op.replace(/_/g, ' ')}
                    </option>
                  ))}
                </select>
                {!VALUELESS.has(filter.operator) && (
                  <input
                    type={type === 'number' ? 'number' : 'text'}
                    placeholder="value"
                    value={String(filter.value ?? '')}
                    onChange={(e) => update(index, { value: e.target.value })}
                  />
                )}
                <button
                  type="button"
                  className="filterbar-remove"
                  aria-label="Remove filter"
                  onClick={() => store().removeViewFilter(index)}
                >
                  ×
                </button>
              </div>
            );
          })}
        </div>
      )}
    </div>
  );
}

const TABLE_ROW_HEIGHT = 37;
const COLUMNS: Array<{ key: string; label: string }> = [
  { key: 'title', label: 'Title' },
  { key: 'area', label: 'Area' },
  { key: 'type', label: 'Type' },
  { key: 'tags', label: 'Tags' },
  { key: '__modified', label: 'Updated' },
];

function Badge({ value, kind }: { value: unknown; kind: 'area' | 'type' }) {
  if (typeof value !== 'string' || value === '') return <span className="cell-empty">—</span>;
  return <span className={`cell-badge ${kind}`}>{value}</span>;
}

export function TableView() {
  const rows = useFilteredPages();
  const sort = useStore((s) => s.viewSort);
  const scroller = useRef<HTMLDivElement | null>(null);
  const { start, end } = useRowWindow(scroller, TABLE_ROW_HEIGHT, rows.length, TABLE_ROW_HEIGHT);
  const onHeading = (key: string) => {
    const store = useStore.getState();
    if (!sort || sort.property !== key) store.setViewSort({ property: key, direction: 'asc' });
    else if (sort.direction === 'asc') store.setViewSort({ property: key, direction: 'desc' });
    else store.setViewSort(null);
  };
  return (
    <div className="view-container" data-testid="table-view">
      <FilterBar count={rows.length} />
      <div className="view-scroll" ref={scroller}>
        {rows.length === 0 ? (
          <div className="view-empty">No pages match these filters.</div>
        ) : (
          <table className="vault-table">
            <thead>
              <tr>
                {COLUMNS.map((c) => (
                  <th key={c.key} onClick={() => onHeading(c.key)}>
                    {c.label}
                    {sort?.property === c.key && (
                      <span className="sort-arrow">{sort.direction === 'asc' ? '▲' : '▼'}</span>
                    )}
                  </th>
                ))}
              </tr>
            </thead>
            <tbody>
              {start > 0 && <tr style={{ height: start * TABLE_ROW_HEIGHT }} aria-hidden="true" />}
              {rows.slice(start, end).map((page) => {
                const tags = tagsOf(page);
                return (
                  <tr
                    key={page.path}
                    className="vault-table-row"
                    style={{ height: TABLE_ROW_HEIGHT }}
                    onClick={() => openFromView(page.path)}
                  >
                    <td className="cell-title">{displayTitle(page)}</td>
                    <td>
                      <Badge value={page.properties.area} kind="area" />
                    </td>
                    <td>
                      <Badge value={page.properties.type} kind="type" />
                    </td>
                    <td>
                      {tags.length === 0 ? (
                        <span className="cell-empty">—</span>
                      ) : (
                        tags.slice(0, 4).map((t) => (
                          <span key={t} className="cell-tag">
                            {t}
                          </span>
                        ))
                      )}
                    </td>
                    <td className="cell-date">{relativeDate(page.file_modified)}</td>
                  </tr>
                );
              })}
              {end < rows.length && (
                <tr style={{ height: (rows.length - end) * TABLE_ROW_HEIGHT }} aria-hidden="true" />
              )}
            </tbody>
          </table>
        )}
      </div>
    </div>
  );
}

const CARD_SLOT = 96;

function KanbanColumnBody({
  pages,
  name,
  others,
  groupKey,
}: {
  pages: PageMetadata[];
  name: string;
  others: string[];
  groupKey: string;
}) {
  const scroller = useRef<HTMLDivElement | null>(null);
  const { start, end } = useRowWindow(scroller, CARD_SLOT, pages.length);
  const [menuFor, setMenuFor] = useState<string | null>(null);
  return (
    <div className="kanban-column-body" ref={scroller}>
      <div style={{ position: 'relative', height: pages.length * CARD_SLOT, flexShrink: 0 }}>
        {pages.slice(start, end).map((page, i) => {
          const tags = tagsOf(page);
          return (
            <div
              key={page.path}
              className="kanban-card"
              data-column={name}
              style={{
                position: 'absolute',
                left: 0,
                right: 0,
                top: (start + i) * CARD_SLOT,
                height: CARD_SLOT - 6,
                overflow: 'visible',
                // The card with its menu open stays above the cards below, which its menu overlaps.
                zIndex: menuFor === page.path ? 1 : undefined,
              }}
              onClick={() => openFromView(page.path)}
            >
              <div className="kanban-card-title">{displayTitle(page)}</div>
              {tags.length > 0 && (
                <div className="kanban-card-tags">
                  {tags.slice(0, 3).map((t) => (
                    <span key={t} className="cell-tag">
                      {t}
                    </span>
                  ))}
                </div>
              )}
              <div className="kanban-card-footer">
                <span className="kanban-card-date">{relativeDate(page.file_modified)}</span>
                {others.length > 0 && (
                  <button
                    type="button"
                    className="kanban-card-move"
                    onClick={(e) => {
                      e.stopPropagation();
                      setMenuFor((current) => (current === page.path ? null : page.path));
                    }}
                  >
                    ⋯
                  </button>
                )}
              </div>
              {menuFor === page.path && (
                // Opens below the card: above it, the top card's menu would leave the column's
                // scroller, where it is clipped and cannot be scrolled to.
                <div
                  className="kanban-card-menu"
                  style={{ top: 'calc(100% - 4px)', bottom: 'auto' }}
                  onClick={(e) => e.stopPropagation()}
                >
                  {others.map((other) => (
                    <button
                      key={other}
                      type="button"
                      className="kanban-card-menu-item"
                      onClick={() => {
                        setMenuFor(null);
                        void moveCard(page.path, groupKey, other);
                      }}
                    >
                      → {other}
                    </button>
                  ))}
                </div>
              )}
            </div>
          );
        })}
      </div>
    </div>
  );
}

export function KanbanView() {
  const pages = useFilteredPages();
  const registry = useStore((s) => s.propertyRegistry);
  const groupBy = useStore((s) => s.kanbanGroupBy);
  const columns = useMemo(() => groupPages(pages, groupBy), [pages, groupBy]);
  const keys = Object.keys(registry).sort((a, b) => (a < b ? -1 : a > b ? 1 : 0));
  const names = columns.map((c) => c.name);
  return (
    <div className="view-container" data-testid="kanban-view">
      <div className="kanban-toolbar">
        <FilterBar count={pages.length} />
        <label className="kanban-groupby">
          Group by:
          <select value={groupBy} onChange={(e) => useStore.getState().setKanbanGroupBy(e.target.value)}>
            {(keys.includes(groupBy) ? keys : [groupBy, ...keys]).map((k) => (
              <option key={k} value={k}>
                {k}
              </option>
            ))}
          </select>
        </label>
      </div>
      {columns.length === 0 ? (
        <div className="view-empty">No pages to show.</div>
      ) : (
        <div className="kanban-columns">
          {columns.map((column) => (
            <div key={column.name} className="kanban-column" data-testid="kanban-column">
              <div className="kanban-column-header">
                <span className="kanban-column-name">{column.name}</span>
                <span className="kanban-column-count">{column.pages.length}</span>
              </div>
              <KanbanColumnBody
                pages={column.pages}
                name={column.name}
                others={names.filter((n) => n !== column.name)}
                groupKey={groupBy}
              />
            </div>
          ))}
        </div>
      )}
    </div>
  );
}

const DAY_NAMES = ['Mon', 'Tue', 'Wed', 'Thu', 'Fri', 'Sat', 'Sun'];

export function CalendarView() {
  const pages = useFilteredPages();
  const [month, setMonth] = useState(() => {
    const now = new Date();
    return new Date(now.getFullYear(), now.getMonth(), 1);
  });
  const [field, setField] = useState<'file_modified' | 'file_created'>('file_modified');
  const [selected, setSelected] = useState<string | null>(null);
  const placed = useMemo(() => placeOnDays(pages, field), [pages, field]);
  const days = calendarDays(month);
  const todayKey = dayKey(new Date());
  const shift = (by: number) => {
    setMonth(new Date(month.getFullYear(), month.getMonth() + by, 1));
    setSelected(null);
  };
  return (
    <div className="view-container" data-testid="calendar-view">
      <div className="calendar-toolbar">
        <FilterBar count={pages.length} />
        <div className="calendar-nav">
          <button type="button" aria-label="Previous month" onClick={() => shift(-1)}>
            ‹
          </button>
          <span className="calendar-month">
            {month.toLocaleDateString(undefined, { month: 'long', year: 'numeric' })}
          </span>
          <button type="button" aria-label="Next month" onClick={() => shift(1)}>
            ›
          </button>
          <select
            value={field}
            onChange={(e) => setField(e.target.value as 'file_modified' | 'file_created')}
          >
            <option value="file_modified">Updated</option>
            <option value="file_created">Created</option>
          </select>
        </div>
      </div>
      <div className="calendar-grid">
        {DAY_NAMES.map((d) => (
          <div key={d} className="calendar-dayname">
            {d}
          </div>
        ))}
        {days.map((day) => {
          const key = dayKey(day);
          const onDay = placed.get(key) ?? [];
          const classes = [
            'calendar-cell',
            day.getMonth() !== month.getMonth() ? 'out' : '',
            key === todayKey ? 'today' : '',
            onDay.length > 0 ? 'has-pages' : '',
          ]
            .filter(Boolean)
            .join(' ');
          return (
            <div key={key} className={classes} onClick={() => setSelected(onDay.length > 0 ? key : null)}>
              <span className="calendar-daynum">{day.getDate()}</span>
              {onDay.length > 0 && (
                <div className="calendar-dots">
                  {onDay.slice(0, 3).map((p) => (
                    <span key={p.path} className="calendar-dot" />
                  ))}
                  {onDay.length > 3 && <span className="calendar-more">+{onDay.length - 3}</span>}
                </div>
              )}
              {selected === key && onDay.length > 0 && (
                <div className="calendar-popover" onClick={(e) => e.stopPropagation()}>
                  <div className="calendar-popover-header">
                    {onDay.length} page{onDay.length > 1 ? 's' : ''}
                  </div>
                  {onDay.map((p) => (
                    <div
                      key={p.path}
                      className="calendar-popover-item"
                      onClick={() => {
                        setSelected(null);
                        openFromView(p.path);
                      }}
                    >
                      {displayTitle(p)}
                    </div>
                  ))}
                </div>
              )}
            </div>
          );
        })}
      </div>
    </div>
  );
}

const CARD_HEIGHT = 150;
const CARD_GAP = 14;
const CARD_MIN_WIDTH = 220;

export function CardsView() {
  const pages = useFilteredPages();
  const scroller = useRef<HTMLDivElement | null>(null);
  const width = scroller.current?.clientWidth ?? 1000;
  const perRow = Math.max(1, Math.floor((width - 48 + CARD_GAP) / (CARD_MIN_WIDTH + CARD_GAP)));
  const rowCount = Math.ceil(pages.length / perRow);
  const { start, end } = useRowWindow(scroller, CARD_HEIGHT + CARD_GAP, rowCount, 20);
  return (
    <div className="view-container" data-testid="cards-view">
      <FilterBar count={pages.length} />
      {pages.length === 0 ? (
        <div className="view-empty">No pages match these filters.</div>
      ) : (
        <div className="cards-grid" ref={scroller}>
          {start > 0 && (
            <div
              style={{ gridColumn: '1 / -1', height: start * (CARD_HEIGHT + CARD_GAP) - CARD_GAP }}
              aria-hidden="true"
            />
          )}
          {pages.slice(start * perRow, end * perRow).map((page) => {
            const area = page.properties.area;
            return (
              <div
                key={page.path}
                className="vault-card"
                style={{ height: CARD_HEIGHT }}
                onClick={() => openFromView(page.path)}
              >
                <span className="vault-card-icon">
                  <Glyph name="document" size={24} />
                </span>
                <div className="vault-card-title">{displayTitle(page)}</div>
                {typeof area === 'string' && area !== '' && <span className="cell-badge area">{area}</span>}
                <div className="vault-card-tags">
                  {tagsOf(page)
                    .slice(0, 4)
                    .map((t) => (
                      <span key={t} className="cell-tag">
                        {t}
                      </span>
                    ))}
                </div>
                <span className="vault-card-date">{relativeDate(page.file_modified)}</span>
              </div>
            );
          })}
          {end < rowCount && (
            <div
              style={{ gridColumn: '1 / -1', height: (rowCount - end) * (CARD_HEIGHT + CARD_GAP) - CARD_GAP }}
              aria-hidden="true"
            />
          )}
        </div>
      )}
    </div>
  );
}

/** The vault view for the store's view mode, or nothing in the page view. */
export function VaultView() {
  const mode = useStore((s) => s.viewMode);
  switch (mode) {
    case 'table':
      return <TableView />;
    case 'kanban':
      return <KanbanView />;
    case 'calendar':
      return <CalendarView />;
    case 'cards':
      return <CardsView />;
    default:
      return null;
  }
}
