import { markdown, markdownLanguage } from '@codemirror/lang-markdown';
import { ensureSyntaxTree } from '@codemirror/language';
import { EditorSelection, EditorState } from '@codemirror/state';
import { Strikethrough, Table } from '@lezer/markdown';
import { describe, expect, it } from 'vitest';

import { pendingFormatsField } from '../formatting';
import { buildPreview, calloutType, flipToggle, toggleState } from './livePreview';

function stateOf(doc: string, selection = EditorSelection.single(0)): EditorState {
  const state = EditorState.create({
    doc,
    selection,
    extensions: [
      markdown({ base: markdownLanguage, extensions: [Strikethrough, Table] }),
      pendingFormatsField,
      toggleState,
    ],
  });
  ensureSyntaxTree(state, state.doc.length, 5000);
  return state;
}

function hiddenRanges(state: EditorState): string[] {
  const out: string[] = [];
  buildPreview(state, [{ from: 0, to: state.doc.length }]).atomic.between(0, state.doc.length, (from, to) => {
    out.push(state.sliceDoc(from, to));
  });
  return out;
}

function lineClasses(state: EditorState): string[] {
  const out: string[] = [];
  buildPreview(state, [{ from: 0, to: state.doc.length }]).decorations.between(
    0,
    state.doc.length,
    (from, _to, value) => {
      if (value.spec.class && (value as { point?: boolean }).point)
        out.push(`${state.doc.lineAt(from).number}:${value.spec.class}`);
    },
  );
  return out;
}

describe('live preview', () => {
  it('hides bold markers with the caret inside and shows them when the whole span is selected', () => {
    const doc = 'a **bold** b';
    expect(hiddenRanges(stateOf(doc, EditorSelection.single(5)))).toEqual(['**', '**']);
    expect(hiddenRanges(stateOf(doc, EditorSelection.single(2, 10)))).toEqual([]);
  });

  it('hides a comment with its markers until it is selected as a whole', () => {
    const doc = 'one %%secret%% two';
    expect(hiddenRanges(stateOf(doc))).toEqual(['%%secret%%']);
    expect(hiddenRanges(stateOf(doc, EditorSelection.single(4, 14)))).toEqual([]);
  });

  it('draws a divider unless the caret is on or next to its line', () => {
    const doc = 'text\n\n---\n\nmore';
    expect(hiddenRanges(stateOf(doc))).toEqual(['---']);
    expect(hiddenRanges(stateOf(doc, EditorSelection.single(6)))).toEqual([]);
  });

  it('splits a quote followed directly by a callout header into two groups', () => {
    const classes = lineClasses(stateOf('x\n\n> quote\n> [!warning] Careful\n> body'));
    expect(classes).toEqual([
      '3:cm-quote-line cm-quote-single',
      '4:cm-callout-line cm-callout-warning cm-callout-first',
      '5:cm-callout-line cm-callout-warning cm-callout-last',
    ]);
  });

  it('marks code-block lines and an unclosed block', () => {
    expect(lineClasses(stateOf('```js\nx\n```'))).toEqual([
      '1:cm-codeblock-line cm-codeblock-first',
      '2:cm-codeblock-line',
      '3:cm-codeblock-line cm-codeblock-last',
    ]);
    expect(lineClasses(stateOf('```\na\nb'))).toEqual([
      '1:cm-codeblock-line cm-codeblock-first',
      '2:cm-codeblock-line',
      '3:cm-codeblock-line',
    ]);
  });

  it('keeps a collapsed toggle collapsed when a line is inserted above it', () => {
    let state = stateOf('intro\n> [!toggle] Title\n> hidden');
    state = state.update({ effects: flipToggle.of(2) }).state;
    state = state.update({ changes: { from: 0, insert: 'new line\n' } }).state;
    expect(state.field(toggleState).get(3)).toBe(true);
    expect(lineClasses(state)).toContain('4:cm-toggle-content cm-toggle-hidden');
  });

  /** What the preview puts over each range it replaces: a widget's class, or "hidden". */
  function replaced(state: EditorState): string[] {
    const out: string[] = [];
    buildPreview(state, [{ from: 0, to: state.doc.length }]).atomic.between(
      0,
      state.doc.length,
      (from, to, value) => {
        const widget = value.spec.widget as { toDOM?: (view: unknown) => HTMLElement } | undefined;
        out.push(`${state.sliceDoc(from, to)}→${widget?.toDOM ? widget.toDOM(null).className : 'hidden'}`);
      },
    );
    return out;
  }

  it.each([
    ['a dash item shows a bullet', '- one\n\nend', 10, ['-→cm-list-bullet']],
    ['star and plus items show bullets', '* one\n+ two\n\nend', 16, ['*→cm-list-bullet', '+→cm-list-bullet']],
    ['a nested item shows a bullet', '- one\n  - two\n\nend', 18, ['-→cm-list-bullet', '-→cm-list-bullet']],
    ['a caret right after the marker shows it raw', '- one', 1, []],
    ['a caret at the line start keeps the bullet', '- one', 0, ['-→cm-list-bullet']],
    ['numbers of an ordered list stay text', '1. one\n2. two', 0, []],
    ['a task item gets its box, not a bullet', '- [ ] task', 10, ['- [ ] →cm-task-checkbox']],
    ['a list in a quote shows a bullet', '> - quoted\n\nend', 15, ['> →hidden', '-→cm-list-bullet']],
    ['a dash inside fenced code stays text', '```\n- not a list\n```', 0, []],
  ])('%s', (_name, doc, caret, expected) => {
    expect(replaced(stateOf(doc, EditorSelection.single(caret)))).toEqual(expected);
  });

  it.each([
    ['a caret inside the callout marker keeps it text', '> [!note] T', 5, []],
    ['a caret after the callout marker shows the icon', '> [!note] T', 11, ['> [!note] →cm-callout-emoji']],
    ['a caret inside the toggle marker keeps it text', '> [!toggle] T\n> body', 4, ['> →hidden']],
    [
      'a caret on the toggle title shows the arrow',
      '> [!toggle] T\n> body',
      13,
      ['> [!toggle] →cm-toggle-arrow expanded', '> →hidden'],
    ],
  ])('%s', (_name, doc, caret, expected) => {
    expect(replaced(stateOf(doc, EditorSelection.single(caret)))).toEqual(expected);
  });

  it('keeps the fence lines of a code block as text, marked as its first and last lines', () => {
    const state = stateOf('intro\n\n```python\ndef f(): **x**\n```\n');
    expect(lineClasses(state)).toEqual([
      '3:cm-codeblock-line cm-codeblock-first',
      '4:cm-codeblock-line',
      '5:cm-codeblock-line cm-codeblock-last',
    ]);
    expect(replaced(state)).toEqual([]);
  });

  it('reads callout type words', () => {
    expect(['Info', 'dropdown', 'collapsible', 'TIP'].map(calloutType)).toEqual([
      'note',
      'toggle',
      'toggle',
      'tip',
    ]);
  });
});
