/**
 * The table widget: every top-level Markdown table of the page is shown as an editable grid in
 * place of its lines. The grid has no state of its own beyond the active cell; each change is
 * written back to the text as a normalised table and the widget is redrawn from the new text.
 *
 * Tables are found from the syntax tree, and only near the text that changed (or that the parser
 * has just reached): typing in a long page never rescans the whole document.
 *
 * Threading: web view main thread. The context menu lives at the end of the document body; only
 * one exists at a time.
 */
import { syntaxTree } from '@codemirror/language';
import {
  type EditorState,
  type Extension,
  type Range,
  StateField,
  type Transaction,
} from '@codemirror/state';
import { Decoration, type DecorationSet, EditorView, WidgetType } from '@codemirror/view';

import {
  type Alignment,
  columnCount,
  deleteColumn,
  deleteRow,
  findTables,
  type FoundTable,
  insertColumn,
  insertRow,
  serializeTable,
  setAlignment,
  setCell,
  sortByColumn,
  type TableData,
  tableData,
  type TableShape,
} from './model';

/** The remembered cell, shared by all tables of one editor. */
interface ActiveCell {
  tableFrom: number;
  row: number;
  col: number;
  caret: number;
  /** End of the selection within the cell; the caret when nothing is selected. */
  selectionEnd: number;
}

interface TableContext {
  openLink(link: string): void;
  active: ActiveCell | null;
  /** The editor's table field, to find where a widget stands now. */
  field: StateField<TableSet> | null;
}

export const TEXT_DELETE_TABLE = 'Delete this entire table?';

// ---------------------------------------------------------------------------------------------
// Finding the widgets

class TableSet {
  constructor(
    readonly decorations: DecorationSet,
    /** How far the syntax tree reached when the set was last brought up to date. */
    readonly parsedTo: number,
  ) {}
}

function decorate(state: EditorState, tables: FoundTable[], context: TableContext): Range<Decoration>[] {
  const readOnly = state.readOnly;
  return tables.map((table) => {
    const source = state.sliceDoc(table.from, table.to);
    return Decoration.replace({
      widget: new TableWidget(table.from, tableData(table, source), readOnly, context),
      block: true,
    }).range(table.from, table.to);
  });
}

/** Re-finds the tables of the given regions and swaps them into `decorations`. */
function refresh(
  state: EditorState,
  decorations: DecorationSet,
  regions: Array<[number, number]>,
  context: TableContext,
): DecorationSet {
  let result = decorations;
  for (const [regionFrom, regionTo] of regions) {
    let from = state.doc.lineAt(Math.max(0, Math.min(regionFrom, state.doc.length))).from;
    let to = state.doc.lineAt(Math.max(0, Math.min(regionTo, state.doc.length))).to;
    // A table reaching into the region, or an old widget overlapping it, widens the region.
    let tables = findTables(state, from, to);
    for (let pass = 0; pass < 2; pass++) {
      let wider = false;
      const widen = (a: number, b: number) => {
        if (a < from) {
          from = a;
          wider = true;
        }
        if (b > to) {
          to = b;
          wider = true;
        }
      };
      for (const table of tables) widen(table.from, table.to);
      result.between(from, to, (a, b) => widen(a, b));
      if (!wider) break;
      tables = findTables(state, from, to);
    }
    result = result.update({
      filter: (a, b) => b < from || a > to,
      filterFrom: from,
      filterTo: to,
      add: decorate(state, tables, context),
      sort: true,
    });
  }
  return result;
}

function changedRegions(tr: Transaction): Array<[number, number]> {
  const regions: Array<[number, number]> = [];
  tr.changes.iterChangedRanges((_fromA, _toA, fromB, toB) => {
    // One line on either side: a line typed next to a table can join it.
    const doc = tr.state.doc;
    const first = doc.lineAt(fromB).number;
    const last = doc.lineAt(toB).number;
    regions.push([doc.line(Math.max(1, first - 1)).from, doc.line(Math.min(doc.lines, last + 1)).to]);
  });
  return regions;
}

function tableField(context: TableContext) {
  return StateField.define<TableSet>({
    create(state) {
      const tree = syntaxTree(state);
      return new TableSet(Decoration.set(decorate(state, findTables(state), context)), tree.length);
    },
    update(value, tr) {
      const tree = syntaxTree(tr.state);
      const treeChanged = tree !== syntaxTree(tr.startState);
      if (tr.startState.readOnly !== tr.state.readOnly) {
        return new TableSet(Decoration.set(decorate(tr.state, findTables(tr.state), context)), tree.length);
      }
      if (!tr.docChanged && !treeChanged) return value;
      let decorations = tr.docChanged ? value.decorations.map(tr.changes) : value.decorations;
      const regions = tr.docChanged ? changedRegions(tr) : [];
      const parsedBefore = tr.docChanged ? tr.changes.mapPos(value.parsedTo, 1) : value.parsedTo;
      if (tree.length > parsedBefore) regions.push([parsedBefore, tree.length]);
      if (regions.length > 0) decorations = refresh(tr.state, decorations, regions, context);
      return new TableSet(decorations, Math.min(tree.length, tr.state.doc.length));
    },
    provide: (field) => EditorView.decorations.from(field, (value) => value.decorations),
  });
}

/**
 * The table widget extension of the Markdown editor; `openLink` opens a link clicked in a cell's
 * preview.
 */
export function tableWidgets(openLink: (link: string) => void): Extension {
  const context: TableContext = { openLink, active: null, field: null };
  context.field = tableField(context);
  return context.field;
}

// ---------------------------------------------------------------------------------------------
// The widget

function el<K extends keyof HTMLElementTagNameMap>(
  tag: K,
  className?: string,
  text?: string,
): HTMLElementTagNameMap[K] {
  const node = document.createElement(tag);
  if (className) node.className = className;
  if (text !== undefined) node.textContent = text;
  return node;
}

function button(
  className: string,
  text: string,
  title: string,
  disabled: boolean,
  action: () => void,
): HTMLButtonElement {
  const node = el('button', className, text);
  node.type = 'button';
  node.title = title;
  node.setAttribute('aria-label', title);
  node.disabled = disabled;
  node.addEventListener('mousedown', (event) => event.preventDefault());
  node.addEventListener('click', (event) => {
    event.preventDefault();
    if (!node.disabled) action();
  });
  return node;
}

const LINK_RE = /\[([^\]\n]*)\]\(([^)\n]*)\)/g;

/** True for the link targets a cell preview opens: http(s) or a plain relative path. */
export function isPreviewTarget(target: string): boolean {
  if (/^https?:\/\//i.test(target)) return true;
  if (target === '' || /^[a-z][a-z0-9+.-]*:/i.test(target)) return false;
  if (target.startsWith('//') || target.startsWith('#')) return false;
  // eslint-disable-next-line no-control-regex
  return !/[\\\u0000-\u001f\u007f]/.test(target);
}

/** The text of a cell split into plain parts and previewable links; null when it holds none. */
export function cellLinks(text: string): Array<string | { label: string; target: string }> | null {
  const parts: Array<string | { label: string; target: string }> = [];
  let last = 0;
  let any = false;
  for (const match of text.matchAll(LINK_RE)) {
    let target = match[2]!.trim();
    if (target.startsWith('<') && target.endsWith('>')) target = target.slice(1, -1);
    if (!isPreviewTarget(target)) continue;
    if (match.index > last) parts.push(text.slice(last, match.index));
    parts.push({ label: match[1]!, target });
    last = match.index + match[0].length;
    any = true;
  }
  if (!any) return null;
  if (last < text.length) parts.push(text.slice(last));
  return parts;
}

let closeOpenMenu: (() => void) | null = null;

class TableWidget extends WidgetType {
  constructor(
    readonly from: number,
    readonly data: TableData,
    readonly readOnly: boolean,
    readonly context: TableContext,
  ) {
    super();
  }

  override eq(other: TableWidget): boolean {
    return (
      other.from === this.from && other.data.source === this.data.source && other.readOnly === this.readOnly
    );
  }

  override get estimatedHeight(): number {
    return 48 + 44 * this.data.cells.length + 52;
  }

  override ignoreEvent(): boolean {
    return true;
  }

  override destroy(): void {
    closeOpenMenu?.();
  }

  toDOM(view: EditorView): HTMLElement {
    return new TableView(this, view).root;
  }
}

/** One drawing of a widget: its elements and their event handlers. */
class TableView {
  readonly root: HTMLElement;
  private readonly shape: TableShape;
  private readonly cols: number;
  private activeRow = 0;
  private activeCol = 0;
  private readonly alignButtons: HTMLButtonElement[] = [];

  constructor(
    private readonly widget: TableWidget,
    private readonly view: EditorView,
  ) {
    this.shape = { cells: widget.data.cells, alignments: widget.data.alignments };
    this.cols = columnCount(this.shape.cells, this.shape.alignments);
    const active = widget.context.active;
    if (active && active.tableFrom === widget.from) {
      this.activeRow = Math.min(active.row, this.shape.cells.length - 1);
      this.activeCol = Math.min(active.col, this.cols - 1);
    }
    this.root = this.build();
  }

  // -- positions --------------------------------------------------------------------------

  /** The table's current range, or null when the widget is no longer in the editor. */
  private range(): { from: number; to: number } | null {
    const field = this.widget.context.field;
    const set = field ? this.view.state.field(field, false) : undefined;
    let found: { from: number; to: number } | null = null;
    set?.decorations.between(0, this.view.state.doc.length, (from, to, value) => {
      if (value.spec.widget === this.widget) {
        found = { from, to };
        return false;
      }
      return undefined;
    });
    return found;
  }

  private editable(): boolean {
    return !this.view.state.readOnly;
  }

  // -- writing back -----------------------------------------------------------------------

  private remember(
    row: number,
    col: number,
    caret: number,
    from = this.range()?.from ?? this.widget.from,
    selectionEnd = caret,
  ): void {
    this.widget.context.active = { tableFrom: from, row, col, caret, selectionEnd };
  }

  /** Writes `next` back over the table and restores the focus to (row, col). */
  private commit(next: TableShape | null, row: number, col: number, caret = Number.MAX_SAFE_INTEGER): void {
    if (!next || !this.editable()) return;
    const range = this.range();
    if (!range || this.view.state.sliceDoc(range.from, range.to) !== this.widget.data.source) return;
    this.remember(row, col, caret, range.from);
    const text = serializeTable(next);
    if (text !== this.widget.data.source)
      this.view.dispatch({
        changes: { from: range.from, to: range.to, insert: text },
        userEvent: 'input.table',
      });
    restoreFocus(this.view, this.widget.context);
    // The editor may redraw the table after this call (once the page is parsed again): the next
    // frame puts the focus into the new cell, but leaves a cell that still has the focus as it is,
    // since keys typed meanwhile have moved its caret past the remembered one.
    requestAnimationFrame(() => restoreFocus(this.view, this.widget.context, { keepFocusedCaret: true }));
  }

  // -- building ---------------------------------------------------------------------------

  private build(): HTMLElement {
    const { cells } = this.shape;
    const readOnly = this.widget.readOnly;
    const root = el('section', 'nl-rich-table');
    root.dataset.tableFrom = String(this.widget.from);

    const controls = el('div', 'nl-rich-table-controls');
    const title = el('div', 'nl-rich-table-title');
    const icon = el('span', 'nl-rich-table-icon', '▦');
    icon.title = 'Table';
    const meta = el('span', 'nl-rich-table-meta', `${cells.length - 1} × ${this.cols}`);
    meta.title = `${cells.length - 1} rows × ${this.cols} columns`;
    title.append(icon, el('span', 'nl-rich-table-title-text', 'Table'), meta);
    const actions = el('div', 'nl-rich-table-actions');
    actions.append(
      button('nl-rich-table-action', '+R', 'Add row below the active row', readOnly, () =>
        this.addRowBelow(),
      ),
      button('nl-rich-table-action', '+C', 'Add column to the right', readOnly, () => this.addColumnRight()),
      button('nl-rich-table-action', 'A→Z', 'Sort by active column ascending', readOnly, () =>
        this.sort('asc'),
      ),
      button('nl-rich-table-action', 'Z→A', 'Sort by active column descending', readOnly, () =>
        this.sort('desc'),
      ),
      button('nl-rich-table-action icon', '⋯', 'Table actions', readOnly, () => {
        const rect = root.getBoundingClientRect();
        this.openMenu(rect.right - 42, rect.top + 34);
      }),
    );
    const align = el('div', 'nl-rich-table-align');
    const alignments: Array<[Exclude<Alignment, null>, string, string]> = [
      ['left', 'L', 'Align active column left'],
      ['center', 'C', 'Align active column center'],
      ['right', 'R', 'Align active column right'],
    ];
    for (const [value, label, hint] of alignments) {
      const node = button('nl-rich-table-align-btn', label, hint, readOnly, () => this.align(value));
      node.dataset.align = value;
      this.alignButtons.push(node);
      align.append(node);
    }
    controls.append(title, actions, align);

    const shell = el('div', 'nl-rich-table-shell');
    const grid = el('table', 'nl-rich-table-grid');
    const colgroup = el('colgroup');
    const width = Math.max(140, Math.floor(680 / this.cols));
    for (let c = 0; c < this.cols; c++) {
      const col = el('col');
      col.style.width = `${width}px`;
      colgroup.append(col);
    }
    const head = el('thead');
    const body = el('tbody');
    cells.forEach((row, r) => {
      const tr = el('tr');
      row.forEach((text, c) => tr.append(this.buildCell(r, c, text)));
      (r === 0 ? head : body).append(tr);
    });
    grid.append(colgroup, head, body);
    shell.append(grid);

    const footer = el('div', 'nl-rich-table-footer');
    footer.append(
      button('', '+ Add row', 'Add row', readOnly, () =>
        this.commit(insertRow(this.shape, cells.length), cells.length, 0, 0),
      ),
      button('', 'Delete active column', 'Delete active column', readOnly, () => this.deleteActiveColumn()),
      button('', 'Delete active row', 'Delete active row', readOnly, () => this.deleteActiveRow()),
    );

    root.append(controls, shell, footer);
    root.addEventListener('contextmenu', (event) => {
      event.preventDefault();
      if (!this.widget.readOnly && this.editable()) this.openMenu(event.clientX, event.clientY);
    });
    this.markActive(root);
    requestAnimationFrame(() => root.querySelectorAll('textarea').forEach(grow));
    return root;
  }

  private buildCell(row: number, col: number, text: string): HTMLElement {
    const readOnly = this.widget.readOnly;
    const wrap = el(row === 0 ? 'th' : 'td', 'nl-rich-table-cell-wrap');
    wrap.dataset.align = this.shape.alignments[col] ?? 'left';
    const area = el('textarea', 'nl-rich-table-cell');
    area.rows = 1;
    area.value = text;
    area.spellcheck = true;
    area.readOnly = readOnly;
    area.placeholder = row === 0 ? `Column ${col + 1}` : 'Add detail';
    area.dataset.tableFrom = String(this.widget.from);
    area.dataset.row = String(row);
    area.dataset.col = String(col);
    area.setAttribute('aria-label', row === 0 ? `Column ${col + 1} header` : `Row ${row}, column ${col + 1}`);
    const activate = () =>
      this.activate(
        row,
        col,
        area.selectionStart ?? area.value.length,
        area.selectionEnd ?? area.value.length,
      );
    area.addEventListener('focus', activate);
    area.addEventListener('mousedown', activate);
    area.addEventListener('select', activate);
    area.addEventListener('keyup', activate);
    area.addEventListener('input', () => {
      if (!this.editable() || this.widget.readOnly) {
        area.value = text;
        return;
      }
      grow(area);
      this.commit(
        setCell(this.shape, row, col, area.value),
        row,
        col,
        area.selectionStart ?? area.value.length,
      );
    });
    area.addEventListener('keydown', (event) => this.onKey(event, row, col));
    wrap.append(area);

    const links = cellLinks(text);
    if (links) {
      area.classList.add('nl-rich-table-link-source');
      const preview = el('div', 'nl-rich-table-cell nl-rich-table-link-preview');
      for (const part of links) {
        if (typeof part === 'string') {
          preview.append(part);
          continue;
        }
        const anchor = el('a', undefined, part.label || part.target);
        anchor.href = part.target;
        anchor.addEventListener('click', (event) => {
          event.preventDefault();
          event.stopPropagation();
          this.widget.context.openLink(part.target);
        });
        preview.append(anchor);
      }
      preview.addEventListener('click', (event) => {
        if ((event.target as HTMLElement).closest('a')) return;
        if (!this.widget.readOnly) focusAt(area, area.value.length);
      });
      wrap.append(preview);
    }

    if (row > 0) {
      const controls = el('div', 'nl-rich-table-row-controls');
      controls.append(
        button('', '−', 'Delete row', readOnly, () =>
          this.commit(deleteRow(this.shape, row), Math.max(1, row - 1), col),
        ),
      );
      wrap.append(controls);
    }
    wrap.addEventListener('mousedown', (event) => {
      const target = event.target as HTMLElement;
      if (target === area || target.closest('button, a, .nl-rich-table-link-preview')) return;
      event.preventDefault();
      focusAt(area, area.value.length);
    });
    return wrap;
  }

  // -- state of the drawing ---------------------------------------------------------------

  private activate(row: number, col: number, caret: number, selectionEnd = caret): void {
    this.activeRow = row;
    this.activeCol = col;
    this.remember(row, col, caret, undefined, selectionEnd);
    this.markActive(this.root);
  }

  private markActive(root: HTMLElement): void {
    root
      .querySelectorAll('.nl-rich-table-cell-wrap.is-active')
      .forEach((node) => node.classList.remove('is-active'));
    const area = root.querySelector(`textarea[data-row="${this.activeRow}"][data-col="${this.activeCol}"]`);
    const active = this.widget.context.active;
    if (area && active && active.tableFrom === (this.range()?.from ?? this.widget.from))
      area.parentElement?.classList.add('is-active');
    const alignment = this.shape.alignments[this.activeCol] ?? null;
    for (const node of this.alignButtons)
      node.classList.toggle('is-active', node.dataset.align === alignment);
  }

  // -- operations -------------------------------------------------------------------------

  private addRowBelow(): void {
    const row = Math.max(1, this.activeRow + 1);
    this.commit(insertRow(this.shape, row), row, this.activeCol, 0);
  }

  private addColumnRight(): void {
    const col = this.activeCol + 1;
    this.commit(insertColumn(this.shape, col), this.activeRow, col);
  }

  private sort(direction: 'asc' | 'desc'): void {
    this.commit(sortByColumn(this.shape, this.activeCol, direction), this.activeRow, this.activeCol);
  }

  private align(value: Exclude<Alignment, null>): void {
    const current = this.shape.alignments[this.activeCol] ?? null;
    this.commit(
      setAlignment(this.shape, this.activeCol, current === value ? null : value),
      this.activeRow,
      this.activeCol,
    );
  }

  private deleteActiveRow(): void {
    this.commit(deleteRow(this.shape, this.activeRow), Math.max(1, this.activeRow - 1), this.activeCol);
  }

  private deleteActiveColumn(): void {
    const next = deleteColumn(this.shape, this.activeCol);
    this.commit(next, this.activeRow, Math.min(this.activeCol, this.cols - 2));
  }

  private deleteTable(): void {
    if (!this.editable() || !window.confirm(TEXT_DELETE_TABLE)) return;
    const range = this.range();
    if (!range) return;
    this.view.dispatch({
      changes: { from: range.from, to: range.to },
      selection: { anchor: range.from },
      userEvent: 'delete.table',
    });
    this.view.focus();
  }

  private onKey(event: KeyboardEvent, row: number, col: number): void {
    const rows = this.shape.cells.length;
    // Tab selects the text of the cell it reaches, so typing replaces it (a new table's "Header 2").
    const move = (r: number, c: number) => {
      event.preventDefault();
      const area = this.root.querySelector<HTMLTextAreaElement>(`textarea[data-row="${r}"][data-col="${c}"]`);
      if (!area) return;
      area.focus();
      area.select();
      this.activate(r, c, 0, area.value.length);
    };
    if (event.key === 'Tab' && !event.shiftKey) {
      if (col + 1 < this.cols) return move(row, col + 1);
      if (row + 1 < rows) return move(row + 1, 0);
      event.preventDefault();
      this.commit(insertRow(this.shape, row + 1), row + 1, 0, 0);
      return;
    }
    if (event.key === 'Tab' && event.shiftKey) {
      if (col > 0) return move(row, col - 1);
      if (row > 0) return move(row - 1, this.cols - 1);
      event.preventDefault();
      return;
    }
    if (event.key === 'Enter' && !event.shiftKey) {
      event.preventDefault();
      const below = Math.max(1, row + 1);
      this.commit(insertRow(this.shape, below), below, col, 0);
      return;
    }
    if (event.key === 'Backspace' && (event.metaKey || event.ctrlKey) && row > 0) {
      event.preventDefault();
      this.commit(deleteRow(this.shape, row), Math.max(1, row - 1), col);
    }
  }

  // -- context menu -----------------------------------------------------------------------

  private openMenu(x: number, y: number): void {
    if (!this.editable()) return;
    closeOpenMenu?.();
    const menu = el('div', 'nl-rich-table-menu');
    menu.setAttribute('role', 'menu');
    menu.setAttribute('aria-label', 'Table actions');
    const item = (label: string, hint: string, action: () => void, danger = false) => {
      const node = el('button', `nl-rich-table-menu-item${danger ? ' danger' : ''}`);
      node.type = 'button';
      node.setAttribute('role', 'menuitem');
      node.append(el('span', undefined, label), el('small', undefined, hint));
      node.addEventListener('mousedown', (event) => event.preventDefault());
      node.addEventListener('click', () => {
        close();
        action();
      });
      return node;
    };
    const separator = () => {
      const node = el('div', 'nl-rich-table-menu-separator');
      node.setAttribute('role', 'separator');
      return node;
    };
    menu.append(
      item('Edit cell', 'Focus the active cell', () => {
        const area = this.root.querySelector<HTMLTextAreaElement>(
          `textarea[data-row="${this.activeRow}"][data-col="${this.activeCol}"]`,
        );
        if (area) focusAt(area, area.value.length);
      }),
      item('+ Row below', 'Insert after the active row', () => this.addRowBelow()),
      item('+ Column right', 'Insert after the active column', () => this.addColumnRight()),
      separator(),
      item('Align left', 'Format active column', () => this.align('left')),
      item('Align center', 'Format active column', () => this.align('center')),
      item('Align right', 'Format active column', () => this.align('right')),
      item('Sort A to Z', 'Sort by active column', () => this.sort('asc')),
      separator(),
      item('Delete active row', 'Keep the table', () => this.deleteActiveRow()),
      item('Delete active column', 'Keep the table', () => this.deleteActiveColumn()),
      item('Delete table', 'Remove the whole table', () => this.deleteTable(), true),
    );
    document.body.append(menu);
    const rect = menu.getBoundingClientRect();
    menu.style.left = `${Math.max(8, Math.min(x, window.innerWidth - rect.width - 8))}px`;
    menu.style.top = `${Math.max(8, Math.min(y, window.innerHeight - rect.height - 8))}px`;

    const onPointer = (event: Event) => {
      if (!menu.contains(event.target as Node)) close();
    };
    const onKey = (event: KeyboardEvent) => {
      if (event.key === 'Escape') close();
    };
    const close = () => {
      menu.remove();
      document.removeEventListener('pointerdown', onPointer, true);
      document.removeEventListener('keydown', onKey, true);
      window.removeEventListener('resize', close);
      window.removeEventListener('scroll', close, true);
      if (closeOpenMenu === close) closeOpenMenu = null;
    };
    document.addEventListener('pointerdown', onPointer, true);
    document.addEventListener('keydown', onKey, true);
    window.addEventListener('resize', close);
    window.addEventListener('scroll', close, true);
    closeOpenMenu = close;
  }
}

function grow(area: HTMLTextAreaElement): void {
  area.style.height = 'auto';
  area.style.height = `${Math.max(36, area.scrollHeight)}px`;
}

function focusAt(area: HTMLTextAreaElement, caret: number): void {
  area.focus();
  const at = Math.min(caret, area.value.length);
  area.setSelectionRange(at, at);
}

/**
 * Puts the focus and caret back into the remembered cell of the redrawn table; with
 * `keepFocusedCaret`, a cell that already has the focus keeps its caret.
 */
function restoreFocus(view: EditorView, context: TableContext, { keepFocusedCaret = false } = {}): void {
  const active = context.active;
  if (!active) return;
  const area = view.dom.querySelector<HTMLTextAreaElement>(
    `textarea.nl-rich-table-cell[data-table-from="${active.tableFrom}"][data-row="${active.row}"][data-col="${active.col}"]`,
  );
  if (!area) return;
  if (document.activeElement === area && keepFocusedCaret) return;
  if (document.activeElement !== area) area.focus();
  area.setSelectionRange(
    Math.min(active.caret, area.value.length),
    Math.min(active.selectionEnd, area.value.length),
  );
}
