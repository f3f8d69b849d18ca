/**
 * The rich editor's slash menu while the editor runs: after every state update it reads the typed
 * "/query" before the cursor and offers the matching registry commands, keeping the selected
 * option where it was. The editor's key handler passes it Escape, Enter, Down and Up while it is
 * open. Running an option runs the registry command with the slash range, which deletes the typed
 * text first and puts it back when the command does not apply.
 *
 * Threading: web view main thread; a command may finish later and reports through `onError`.
 */
import { useCallback, useLayoutEffect, useMemo, useRef, useState } from 'react';
import type { EditorState } from 'prosemirror-state';

import {
  currentCommandProvider,
  lookupCommand,
  TEXT_NO_LONGER_AVAILABLE,
  type DocumentCommand,
} from '../../commands/registry';
import { errorText } from '../../ipc/errorText';
import type { RichSlashRange } from '../commands/slashText';
import {
  clampSelected,
  moveSelected,
  richSlashOptions,
  richSlashPosition,
  richSlashQuery,
} from './richSlash';

/** The open menu: its options, the selected one, the typed slash text and the list's fixed position. */
export interface RichSlashMenuModel {
  options: DocumentCommand[];
  selected: number;
  slash: RichSlashRange;
  position: { left: number; top: number };
}

export interface RichSlashMenuSource {
  /** The editor's current state; null before the editor exists. */
  state: EditorState | null;
  readOnly: boolean;
  /** The page the commands run for. */
  path: string;
  /** The viewport coordinates of document position `pos` (the caret). */
  caret(pos: number): { left: number; bottom: number };
  /** Shows a failed command's sentence in the editor's error line. */
  onError(message: string): void;
}

export interface RichSlashMenuControl {
  menu: RichSlashMenuModel | null;
  /** Runs option `index` of the open menu. */
  run(index: number): void;
  /** The editor's key handler for the menu: true when the key was the menu's. Keeps its identity. */
  handleKeyDown(event: KeyboardEvent): boolean;
}

const slashKey = (slash: RichSlashRange) => `${slash.from}:${slash.text}`;

export function useRichSlashMenu({
  state,
  readOnly,
  path,
  caret,
  onError,
}: RichSlashMenuSource): RichSlashMenuControl {
  // The slash text whose menu was closed by Escape or by running an option: it stays closed
  // until the typed text changes, also when a command that did not apply puts the text back.
  const [dismissed, setDismissed] = useState<string | null>(null);
  const [chosen, setChosen] = useState({ from: -1, index: 0 });

  const found = useMemo(() => (state ? richSlashQuery(state, readOnly) : null), [state, readOnly]);
  const options = useMemo(
    () => (found ? richSlashOptions(found.query, currentCommandProvider()?.commands() ?? []) : []),
    [found],
  );
  const key = found ? slashKey(found.slash) : null;
  if (key === null && dismissed !== null) setDismissed(null);

  let menu: RichSlashMenuModel | null = null;
  if (found && options.length > 0 && key !== dismissed) {
    const index = chosen.from === found.slash.from ? chosen.index : 0;
    menu = {
      options,
      selected: clampSelected(index, options.length),
      slash: found.slash,
      position: richSlashPosition(caret(found.slash.to), {
        width: window.innerWidth,
        height: window.innerHeight,
      }),
    };
  }

  const run = (index: number) => {
    const command = menu?.options[index];
    if (!menu || !command) return;
    const { slash } = menu;
    setDismissed(slashKey(slash));
    const runner = lookupCommand(command.id, path);
    if (!runner) {
      onError(TEXT_NO_LONGER_AVAILABLE);
      return;
    }
    runner(slash).catch((error: unknown) => onError(errorText(error)));
  };

  const keys = useRef<(event: KeyboardEvent) => boolean>(() => false);
  useLayoutEffect(() => {
    keys.current = (event) => {
      if (!menu) return false;
      const { selected, slash, options: shown } = menu;
      switch (event.key) {
        case 'Escape':
          setDismissed(slashKey(slash));
          return true;
        case 'Enter':
          run(selected);
          return true;
        case 'ArrowDown':
        case 'ArrowUp':
          setChosen({
            from: slash.from,
            index: moveSelected(selected, shown.length, event.key === 'ArrowDown' ? 1 : -1),
          });
          return true;
        default:
          return false;
      }
    };
  });
  const handleKeyDown = useCallback((event: KeyboardEvent) => keys.current(event), []);

  return { menu, run, handleKeyDown };
}
