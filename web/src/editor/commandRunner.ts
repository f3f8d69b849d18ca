/**
 * Runs a registry command in a Markdown editor view: the synchronous text changes come from
 * `formatCommand`; clipboard, history, search and table commands are handled here.
 *
 * Threading: web view main thread; asynchronous steps (clipboard) re-check that the document is
 * unchanged before they change text.
 */
import { redo, selectAll, undo } from '@codemirror/commands';
import { openSearchPanel } from '@codemirror/search';
import type { EditorView } from '@codemirror/view';

import { NON_CHANGING_COMMANDS, type SlashInfo } from '../commands/registry';
import { formatCommand, removeSlashSpec, slashStillThere } from './formatting';
import { takeInsertionTarget } from './insertionTarget';
import { pickAndInsertTable, TEXT_TABLE_PAGE_CHANGED } from './table/insertTable';

export interface RunnerContext {
  /** True while `view` is still the editor's current view for its page and vault. */
  isCurrent(): boolean;
  /** True when the editor state and the workspace allow editing. */
  editable(): boolean;
}

function clipboard(): Clipboard | null {
  return typeof navigator !== 'undefined' && navigator.clipboard ? navigator.clipboard : null;
}

export async function runEditorCommand(
  view: EditorView,
  id: string,
  context: RunnerContext,
  slash?: SlashInfo,
): Promise<boolean> {
  if (!context.isCurrent()) return false;
  if (!NON_CHANGING_COMMANDS.has(id) && !context.editable()) return false;
  if (slash && !slashStillThere(view.state, slash)) return false;

  const change = formatCommand(view.state, id, slash);
  if (change) {
    view.dispatch(change);
    view.focus();
    return true;
  }
  const valid = () => context.isCurrent() && context.editable();
  const from = slash ? slash.from : view.state.selection.main.from;
  const to = slash ? slash.to : view.state.selection.main.to;

  switch (id) {
    case 'edit.undo':
    case 'edit.redo':
    case 'edit.select-all':
    case 'edit.find-replace': {
      if (slash) view.dispatch(removeSlashSpec(slash));
      const done =
        id === 'edit.undo'
          ? undo(view)
          : id === 'edit.redo'
            ? redo(view)
            : id === 'edit.select-all'
              ? selectAll(view)
              : openSearchPanel(view);
      view.focus();
      return done || id === 'edit.find-replace';
    }
    case 'edit.copy':
    case 'edit.cut': {
      if (slash) {
        view.dispatch(removeSlashSpec(slash));
        return true;
      }
      const text = view.state.sliceDoc(from, to);
      if (text === '') return false;
      const target = takeInsertionTarget(view, from, to, valid);
      await clipboard()?.writeText(text);
      if (id === 'edit.copy') return true;
      return target.insert('');
    }
    case 'edit.paste':
    case 'edit.paste-plain': {
      const target = takeInsertionTarget(view, from, to, valid);
      const text = (await clipboard()?.readText()) ?? '';
      return target.insert(text);
    }
    case 'insert.table':
      // The slash text gives way to the table; otherwise the table goes below the selection's end.
      return pickAndInsertTable(
        view,
        slash ? from : to,
        to,
        (a, b) => takeInsertionTarget(view, a, b, valid),
        valid,
        TEXT_TABLE_PAGE_CHANGED,
      );
  }
  // Any other id: the slash text stays.
  return false;
}
