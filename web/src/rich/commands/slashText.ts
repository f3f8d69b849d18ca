/**
 * Deleting and restoring the typed slash text ("/" and the query) that launched a rich command.
 */
import { closeHistory, undo } from 'prosemirror-history';

import type { RichCommandTarget } from './runRichCommand';

/** The typed slash text's document range and text. */
export interface RichSlashRange {
  from: number;
  to: number;
  text: string;
}

/** The failure when the slash text is no longer where it was typed. */
export const TEXT_RICH_SLASH_MOVED = 'The rich command position changed. Choose it again.';

/**
 * Deletes the slash text of `options.slash` as an undo step of its own and returns a function that
 * undoes that step while `guard` holds and the document is still the one right after the deletion.
 * Without a slash range the returned function does nothing. Throws `TEXT_RICH_SLASH_MOVED` when the
 * guard fails or the range no longer holds the slash text.
 */
export function consumeRichSlash(
  editor: RichCommandTarget,
  options: { slash?: RichSlashRange },
  guard: () => boolean,
): () => void {
  const { slash } = options;
  if (!slash) return () => {};
  const { doc } = editor.state;
  const inside = 0 <= slash.from && slash.from <= slash.to && slash.to <= doc.content.size;
  if (!guard() || !inside || doc.textBetween(slash.from, slash.to) !== slash.text)
    throw new Error(TEXT_RICH_SLASH_MOVED);
  editor.dispatch(closeHistory(editor.state.tr.delete(slash.from, slash.to)));
  const afterDeletion = editor.state.doc;
  return () => {
    if (guard() && editor.state.doc === afterDeletion) undo(editor.state, (tr) => editor.dispatch(tr));
  };
}
