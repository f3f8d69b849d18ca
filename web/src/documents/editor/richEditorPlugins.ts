/** The rich editor's plugins, in the order they see a transaction. */
import { baseKeymap, toggleMark } from 'prosemirror-commands';
import { history, redo, undo } from 'prosemirror-history';
import { keymap } from 'prosemirror-keymap';
import type { Plugin } from 'prosemirror-state';
import { tableEditing } from 'prosemirror-tables';

import { richSchema } from '../../rich';
import { idKeeper } from './idKeeper';

const { strong, em } = richSchema.marks;

export function richEditorPlugins(readOnly: () => boolean): Plugin[] {
  return [
    idKeeper(readOnly),
    history({ depth: 100, newGroupDelay: 500 }),
    keymap({ 'Mod-z': undo, 'Shift-Mod-z': redo, 'Mod-b': toggleMark(strong!), 'Mod-i': toggleMark(em!) }),
    keymap(baseKeymap),
    tableEditing(),
  ];
}
