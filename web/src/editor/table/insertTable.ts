/**
 * Inserting a new table: the picker chooses the size, the generator (loaded on first use) writes
 * the text, and an insertion target taken before the picker opened places it as a block of its
 * own, so a page that changed meanwhile is left alone. The new table's first header cell then
 * takes the focus with its text selected, ready to be typed over.
 */
import type { EditorView } from '@codemirror/view';

import { errorText } from '../../ipc/errorText';
import { showToast } from '../../ui/toast';
import type { InsertionTarget } from '../insertionTarget';
import { tablePlacement } from './placement';
import type { TablePickCallback } from './TablePicker';

export const TEXT_TABLE_PAGE_CHANGED = 'The page changed. Insert the table again.';
export const TEXT_TABLE_FAILED = 'Table insertion failed: ';

/** Frames to wait for the new table's grid: a long page may need a few to parse down to it. */
const FOCUS_FRAMES = 30;

type PickerGlobals = Window & { __noteloomOpenTablePicker?: (onPick: TablePickCallback) => void };

/** The table picker's opener, when the picker is mounted. */
export function tablePicker(): ((onPick: TablePickCallback) => void) | null {
  return (window as PickerGlobals).__noteloomOpenTablePicker ?? null;
}

/** Focuses the first header cell of the table at `tableFrom` and selects its text, once the grid is drawn. */
function focusFirstHeaderCell(
  view: EditorView,
  tableFrom: number,
  valid: () => boolean,
  frames = FOCUS_FRAMES,
): void {
  requestAnimationFrame(() => {
    if (!valid()) return;
    const cell = view.dom.querySelector<HTMLTextAreaElement>(
      `textarea.nl-rich-table-cell[data-table-from="${tableFrom}"][data-row="0"][data-col="0"]`,
    );
    if (cell) {
      cell.focus();
      cell.select();
    } else if (frames > 1) focusFirstHeaderCell(view, tableFrom, valid, frames - 1);
    else view.focus();
  });
}

/**
 * Opens the picker for a table asked for at [from, to] of `view`: the slash text that asked for it,
 * or an empty range at the end of the selection. `take` makes the insertion target, `valid` says
 * whether the editor is still current and editable, and `pageChanged` is the notice for a target
 * that became void. False when there is no picker.
 */
export function pickAndInsertTable(
  view: EditorView,
  from: number,
  to: number,
  take: (from: number, to: number) => InsertionTarget,
  valid: () => boolean,
  pageChanged: string,
): boolean {
  const open = tablePicker();
  if (!open) return false;
  const place = tablePlacement(view.state, from, to);
  const target = take(place.from, place.to);
  open((rows, columns) => {
    import('./generate')
      .then(({ generateTableMarkdown }) => {
        const table = generateTableMarkdown(rows, columns).replace(/\n$/, '');
        if (!target.insert(place.lead + table + place.trail)) {
          showToast(pageChanged, 'error');
          return;
        }
        focusFirstHeaderCell(view, place.from + place.lead.length, valid);
      })
      .catch((error: unknown) => showToast(TEXT_TABLE_FAILED + errorText(error), 'error'));
  });
  return true;
}
