/**
 * Inserting a new table: the picker chooses the size, the generator (loaded on first use) writes
 * the text, and an insertion target taken before the picker opened places it, so a page that
 * changed meanwhile is left alone.
 */
import { showToast } from '../../ui/toast';
import type { InsertionTarget } from '../commandRunner';
import type { TablePickCallback } from './TablePicker';

export const TEXT_TABLE_PAGE_CHANGED = 'The page changed. Insert the table again.';
export const TEXT_TABLE_FAILED = 'Table insertion failed: ';

type PickerGlobals = Window & { __noteloomOpenTablePicker?: (onPick: TablePickCallback) => void };

/** The table picker's opener, when the picker is mounted. */
export function tablePicker(): ((onPick: TablePickCallback) => void) | null {
  return (window as PickerGlobals).__noteloomOpenTablePicker ?? null;
}

/**
 * Opens the picker and inserts the chosen table through `target`, after `prefix`. `pageChanged`
 * is the notice for a target that became void; `inserted` runs after a successful insertion.
 * False when there is no picker.
 */
export function pickAndInsertTable(target: InsertionTarget, prefix: string, pageChanged: string, inserted?: () => void): boolean {
  const open = tablePicker();
  if (!open) return false;
  open((rows, columns) => {
    import('./generate')
      .then(({ generateTableMarkdown }) => {
        if (!target.insert(prefix + generateTableMarkdown(rows, columns))) {
          showToast(pageChanged, 'error');
          return;
        }
        inserted?.();
      })
      .catch((error: unknown) => showToast(TEXT_TABLE_FAILED + (error instanceof Error ? error.message : String(error)), 'error'));
  });
  return true;
}
