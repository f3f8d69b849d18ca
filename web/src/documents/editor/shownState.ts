/**
 * Which editor states the rich editor host hands to React. Only its toolbar and slash menu read
 * the state, and typing changes neither on most keystrokes; rendering the host and its toolbar for
 * every key would cost each keystroke a render while the view already shows the new text.
 */
import type { EditorState } from 'prosemirror-state';

import { richToolbarState, type RichToolbarState } from '../../rich';
import { richSlashQuery } from '../../rich/slash/richSlash';

/** An editor state as the host shows it, with the toolbar state read from it. */
export interface ShownEditorState {
  state: EditorState;
  toolbar: RichToolbarState;
}

export function sameToolbarState(a: RichToolbarState, b: RichToolbarState): boolean {
  const { active: activeA, ...restA } = a;
  const { active: activeB, ...restB } = b;
  const fields = Object.keys(restA) as (keyof typeof restA)[];
  const ids = Object.keys(activeA);
  return (
    fields.every((field) => restA[field] === restB[field]) &&
    ids.length === Object.keys(activeB).length &&
    ids.every((id) => activeA[id] === activeB[id])
  );
}

/**
 * A filter in front of `show`: a state reaches it when its toolbar state differs from the one shown
 * or when slash text sits before the caret in it or in the state shown (the menu follows the
 * caret). The query is read as in editing mode, so a change of mode alone finds the state shown
 * current.
 */
export function createStateShower(show: (shown: ShownEditorState | null) => void): {
  show(state: EditorState): void;
  clear(): void;
} {
  let shown: { toolbar: RichToolbarState; slash: boolean } | null = null;
  return {
    show(state) {
      const toolbar = richToolbarState(state);
      const slash = richSlashQuery(state, false) !== null;
      if (shown && !shown.slash && !slash && sameToolbarState(shown.toolbar, toolbar)) return;
      shown = { toolbar, slash };
      show({ state, toolbar });
    },
    clear() {
      shown = null;
      show(null);
    },
  };
}
