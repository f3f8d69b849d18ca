/**
 * Insertion targets: a range taken now and filled later (after a clipboard read or a size picked
 * in a dialog), refused once the document changed in between.
 */
import type { EditorView } from '@codemirror/view';

/** A range of the document that stays usable only while nothing changed since it was taken. */
export interface InsertionTarget {
  from: number;
  to: number;
  /** Replaces the range with `text`, puts the caret after it and focuses; false when the target is void. */
  insert(text: string): boolean;
}

export function takeInsertionTarget(
  view: EditorView,
  from: number,
  to: number,
  valid: () => boolean,
): InsertionTarget {
  const doc = view.state.doc;
  return {
    from,
    to,
    insert(text) {
      if (!valid() || view.state.doc !== doc) return false;
      view.dispatch({
        changes: { from, to, insert: text },
        selection: { anchor: from + text.length },
        userEvent: 'input.command',
        scrollIntoView: true,
      });
      view.focus();
      return true;
    },
  };
}
