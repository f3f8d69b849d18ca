/**
 * The rich editor's slash menu: when it opens, what it offers and where it sits. Pure: the
 * editor passes in its state, the registry's commands and the caret's coordinates.
 */
import type { EditorState } from 'prosemirror-state';

import type { DocumentCommand } from '../../commands/registry';
import { slashCommandMatches } from '../../editor/slash/slashMatch';
import { SLASH_LIST } from '../../editor/toolbarSizes';
import type { RichSlashRange } from '../commands/slashText';

/** The most options the list shows. */
export const MAX_SLASH_OPTIONS = 10;
const NOT_OFFERED = new Set(['edit.undo', 'edit.redo']);

/** The query typed after "/" and its range, or null when the menu is closed. */
export function richSlashQuery(
  state: EditorState,
  readOnly: boolean,
): { query: string; slash: RichSlashRange } | null {
  const { selection } = state;
  if (readOnly || !selection.empty) return null;
  const { $from } = selection;
  if (!$from.parent.isTextblock) return null;
  const before = $from.parent.textBetween(0, $from.parentOffset, undefined, '\ufffc');
  const match = /(?:^|\s)\/([A-Za-z0-9_-]*)$/.exec(before);
  if (!match) return null;
  const from = $from.pos - match[1]!.length - 1;
  return { query: match[1]!.toLowerCase(), slash: { from, to: $from.pos, text: `/${match[1]!}` } };
}

/** The registry commands offered for `query`, at most ten; undo and redo are never offered. */
export function richSlashOptions(query: string, commands: readonly DocumentCommand[]): DocumentCommand[] {
  return commands
    .filter((command) => !NOT_OFFERED.has(command.id) && slashCommandMatches(command, query))
    .slice(0, MAX_SLASH_OPTIONS);
}

/** The list's fixed position: below the caret, kept inside the window. */
export function richSlashPosition(
  caret: { left: number; bottom: number },
  window: { width: number; height: number },
): { left: number; top: number } {
  const edge = SLASH_LIST.edge;
  return {
    left: Math.max(edge, Math.min(caret.left, window.width - SLASH_LIST.rightRoom)),
    top: Math.max(
      edge,
      Math.min(caret.bottom + SLASH_LIST.belowCaret, window.height - SLASH_LIST.bottomRoom),
    ),
  };
}

/** The selected option after the options changed: where it was, clamped to the list. */
export function clampSelected(selected: number, count: number): number {
  return Math.max(0, Math.min(selected, count - 1));
}

/** The selected option after Down (+1) or Up (-1), wrapping. */
export function moveSelected(selected: number, count: number, step: 1 | -1): number {
  return count === 0 ? 0 : (selected + step + count) % count;
}
