import { markdown, markdownLanguage } from '@codemirror/lang-markdown';
import { ensureSyntaxTree } from '@codemirror/language';
import { EditorState } from '@codemirror/state';
import { EditorView } from '@codemirror/view';
import { Table } from '@lezer/markdown';
import { afterEach, describe, expect, it, vi } from 'vitest';

import { tableWidgets } from './widget';

const views: EditorView[] = [];
afterEach(() => views.splice(0).forEach((v) => v.destroy()));

function mount(doc: string, readOnly = false): EditorView {
  const state = EditorState.create({
    doc,
    extensions: [
      markdown({ base: markdownLanguage, extensions: [Table] }),
      EditorState.readOnly.of(readOnly),
      tableWidgets(() => {}),
    ],
  });
  ensureSyntaxTree(state, state.doc.length, 5000);
  // The state's own tree is the one it was created with; an empty transaction takes the full parse.
  const view = new EditorView({ state: state.update({}).state, parent: document.body });
  views.push(view);
  return view;
}

function typeInto(view: EditorView, row: number, col: number, value: string): void {
  const area = view.dom.querySelector<HTMLTextAreaElement>(`textarea[data-row="${row}"][data-col="${col}"]`)!;
  area.value = value;
  area.setSelectionRange(value.length, value.length);
  area.dispatchEvent(new Event('input', { bubbles: true }));
}

describe('table widget', () => {
  it('draws the table as a grid with its size and alignments', () => {
    const view = mount('Intro\n\n| a | b |\n| --- | :---: |\n| 1 | 2 |\n| 3 | 4 |\n');
    const widget = view.dom.querySelector('.nl-rich-table')!;
    expect(widget.querySelector('.nl-rich-table-meta')!.textContent).toBe('2 × 2');
    expect([...widget.querySelectorAll('th, td')].map((c) => (c as HTMLElement).dataset.align)).toEqual([
      'left',
      'center',
      'left',
      'center',
      'left',
      'center',
    ]);
    expect(widget.querySelectorAll('td .nl-rich-table-row-controls')).toHaveLength(4);
  });

  it('writes a typed cell back as a normalised table and keeps a table without outer pipes whole', () => {
    const view = mount('a | b | c\n--|--|--\n1 | 2 | 3\n');
    typeInto(view, 1, 2, 'x|y');
    expect(view.state.doc.toString()).toBe('| a | b | c |\n| --- | --- | --- |\n| 1 | 2 | x\\|y |\n');
  });

  it('changes nothing when the editor is read-only', () => {
    const view = mount('| a |\n| - |\n| 1 |\n', true);
    typeInto(view, 1, 0, 'changed');
    expect(view.state.doc.toString()).toBe('| a |\n| - |\n| 1 |\n');
    expect(view.dom.querySelector<HTMLTextAreaElement>('textarea[data-row="1"]')!.value).toBe('1');
    expect(
      [...view.dom.querySelectorAll<HTMLButtonElement>('.nl-rich-table button')].every((b) => b.disabled),
    ).toBe(true);
  });

  it('follows edits elsewhere in the page and tables added later', () => {
    const view = mount('Top\n\n| a |\n| - |\n| 1 |\n\nEnd\n');
    view.dispatch({ changes: { from: 0, insert: 'More text ' } });
    expect(view.dom.querySelectorAll('.nl-rich-table')).toHaveLength(1);
    typeInto(view, 1, 0, 'one');
    expect(view.state.doc.toString()).toBe('More text Top\n\n| a |\n| --- |\n| one |\n\nEnd\n');
    view.dispatch({ changes: { from: view.state.doc.length, insert: '\n| x | y |\n| - | - |\n' } });
    ensureSyntaxTree(view.state, view.state.doc.length, 5000);
    view.dispatch({});
    expect(view.dom.querySelectorAll('.nl-rich-table')).toHaveLength(2);
  });
});

describe('table widget focus after a write', () => {
  it('puts the caret into the redrawn cell, and a frame later leaves a focused cell’s caret where typing moved it', () => {
    const frames: FrameRequestCallback[] = [];
    vi.stubGlobal('requestAnimationFrame', (callback: FrameRequestCallback) => frames.push(callback));
    try {
      const view = mount('| a | b |\n| - | - |\n| 1 | 2 |\n');
      typeInto(view, 0, 1, 'O');
      const cell = view.dom.querySelector<HTMLTextAreaElement>('textarea[data-row="0"][data-col="1"]')!;
      expect(document.activeElement).toBe(cell);
      expect([cell.selectionStart, cell.selectionEnd]).toEqual([1, 1]);
      // A key typed before the next frame, whose write the redrawn table has not taken yet.
      cell.value = 'Ow';
      cell.setSelectionRange(2, 2);
      frames.splice(0).forEach((callback) => callback(0));
      expect([cell.selectionStart, cell.selectionEnd]).toEqual([2, 2]);
    } finally {
      vi.unstubAllGlobals();
    }
  });
});
