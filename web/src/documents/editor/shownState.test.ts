import { history } from 'prosemirror-history';
import { EditorState, TextSelection } from 'prosemirror-state';
import { describe, expect, it } from 'vitest';

import { richSchema } from '../../rich';
import { createStateShower, type ShownEditorState } from './shownState';

const { nodes, marks } = richSchema;

/** An editor whose one paragraph had `text` typed into it, the caret after it (so undo is on). */
function typedEditor(text: string): EditorState {
  const doc = nodes.doc.create(null, nodes.paragraph.create({ id: 'p' }));
  const state = EditorState.create({ doc, plugins: [history()] });
  return state.apply(state.tr.insertText(text, 1));
}

const type = (text: string) => (state: EditorState) => state.apply(state.tr.insertText(text));

describe('createStateShower', () => {
  it.each<[string, string, (state: EditorState) => EditorState, boolean]>([
    ['a typed letter', 'Plain text', type('a'), false],
    [
      'a caret moved within plain text',
      'Plain text',
      (s) => s.apply(s.tr.setSelection(TextSelection.create(s.doc, 3))),
      false,
    ],
    [
      'bold switched on for the next letters',
      'Plain text',
      (s) => s.apply(s.tr.addStoredMark(marks.strong!.create())),
      true,
    ],
    ['a slash typed', 'Plain text ', type('/'), true],
    ['a letter typed after a slash', 'Plain text /', type('h'), true],
    ['a space typed after the slash text', 'Plain text /h', type(' '), true],
  ])('hands over the state after %s: %s', (_name, text, change, handed) => {
    const shownStates: (ShownEditorState | null)[] = [];
    const shower = createStateShower((shown) => shownStates.push(shown));
    const before = typedEditor(text);
    shower.show(before);
    const after = change(before);
    shower.show(after);
    expect(shownStates.map((shown) => shown?.state)).toEqual(handed ? [before, after] : [before]);
  });

  it('hands over every state after being cleared, and the toolbar state read from it', () => {
    const shownStates: (ShownEditorState | null)[] = [];
    const shower = createStateShower((shown) => shownStates.push(shown));
    const state = typedEditor('Plain');
    shower.show(state);
    shower.clear();
    shower.show(state);
    expect(shownStates.map((shown) => shown?.state ?? null)).toEqual([state, null, state]);
    expect(shownStates[2]?.toolbar).toMatchObject({ ready: true, undo: true, redo: false });
  });
});
