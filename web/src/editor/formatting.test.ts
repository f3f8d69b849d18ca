import { history } from '@codemirror/commands';
import { markdown, markdownLanguage } from '@codemirror/lang-markdown';
import { EditorSelection, EditorState } from '@codemirror/state';
import { Strikethrough, Table } from '@lezer/markdown';
import { describe, expect, it } from 'vitest';

import {
  backspaceInEmptyPair,
  computeFormattingState,
  endQuoteOnEmptyLine,
  enterInInlinePair,
  enterInQuote,
  findPairAround,
  formatCommand,
  pendingFormatsField,
} from './formatting';

/** Text with the selection marked: "‸" a caret, "«…»" a range. */
function stateOf(marked: string): EditorState {
  const caret = marked.indexOf('‸');
  let doc: string;
  let selection: EditorSelection;
  if (caret >= 0) {
    doc = marked.replace('‸', '');
    selection = EditorSelection.single(caret);
  } else {
    const from = marked.indexOf('«');
    const to = marked.indexOf('»') - 1;
    doc = marked.replace('«', '').replace('»', '');
    selection = EditorSelection.single(from, to);
  }
  return EditorState.create({
    doc,
    selection,
    extensions: [
      history(),
      pendingFormatsField,
      markdown({ base: markdownLanguage, extensions: [Strikethrough, Table] }),
    ],
  });
}

function marked(state: EditorState): string {
  const { from, to } = state.selection.main;
  const doc = state.doc.toString();
  if (from === to) return doc.slice(0, from) + '‸' + doc.slice(from);
  return doc.slice(0, from) + '«' + doc.slice(from, to) + '»' + doc.slice(to);
}

function apply(text: string, id: string): string {
  const state = stateOf(text);
  const change = formatCommand(state, id);
  if (!change) return 'no change';
  return marked(state.update(change).state);
}

describe('formatting commands', () => {
  it.each([
    ['bold inserts a pair in a word', 'wo‸rd', 'format.bold', 'wo**‸**rd'],
    ['bold wraps a selection', 'a «word» b', 'format.bold', 'a **«word»** b'],
    ['bold on selected markers removes them', 'a «**word**» b', 'format.bold', 'a «word» b'],
    ['bold on the inside removes outside markers', 'a **«word»** b', 'format.bold', 'a «word» b'],
    ['italic inside bold wraps in single stars', '**a «word» b**', 'format.italic', '**a *«word»* b**'],
    [
      'italic on the whole bold inside does not take the bold marks',
      '**«word»**',
      'format.italic',
      '***«word»***',
    ],
    ['italic removes single-star emphasis', 'x *«word»* y', 'format.italic', 'x «word» y'],
    ['strikethrough wraps', '«gone»', 'format.strikethrough', '~~«gone»~~'],
    ['highlight wraps', '«hi»', 'format.highlight', '==«hi»=='],
    ['inline code wraps', '«x»', 'format.code', '`«x»`'],
    ['heading 2 on a plain line', 'Ti‸tle', 'format.heading-2', '## Ti‸tle'],
    ['heading replaces an existing level', '#### Ti‸tle', 'format.heading-1', '# Ti‸tle'],
    ['normal removes the heading', '### T‸', 'format.normal', 'T‸'],
    [
      'heading 2 on a Setext heading drops the underline',
      'Ti‸tle\n===\n\nnext',
      'format.heading-2',
      '## Ti‸tle\n\nnext',
    ],
    ['numbered list on three lines', '«a\nb\nc»', 'insert.numbering', '1. «a\n2. b\n3. c»'],
    ['numbered list again removes numbers', '«1. a\n2. b\n3. c»', 'insert.numbering', '«a\nb\nc»'],
    ['bullets on a task line replace marker and box', '- [ ] t‸ask', 'insert.bullets', '- t‸ask'],
    ['checklist on bullets', '«- a\n- b»', 'insert.checklist', '«- [ ] a\n- [ ] b»'],
    ['quote keeps indentation', '  a‸', 'insert.quote', '  > a‸'],
    ['quote removes quotes', '«> a\n> b»', 'insert.quote', '«a\nb»'],
    ['a selection ending after a break skips the next line', '«a\n»b', 'insert.bullets', '- «a\n»b'],
    ['web link around a selection', 'see «site»', 'insert.link', 'see [site](https://‸)'],
    ['web link with nothing selected', '‸', 'insert.link', '[Link text](https://‸)'],
    ['wikilink around a selection', '«Page»', 'insert.wikilink', '[[Page‸]]'],
    [
      'code block uses a longer fence than the text',
      'x «a ``` b» y',
      'insert.code-block',
      'x \n````\na ``` b‸\n````\n y',
    ],
    [
      'code block at a line start before a break',
      '«code»\nnext',
      'insert.code-block',
      '```\ncode‸\n```\nnext',
    ],
    ['callout around a selection', '«one\ntwo»', 'insert.callout', '> [!note]\n> one\n> two\n‸'],
    [
      'toggle with nothing selected',
      'x‸',
      'insert.toggle',
      'x\n> [!toggle] Section title\n> Add details here\n‸',
    ],
    ['divider goes after the selection', '«a»b', 'insert.divider', 'a\n\n---\n‸b'],
    [
      'footnote numbers after the highest',
      'a[^1] b[^3] c‸',
      'insert.footnote',
      'a[^1] b[^3] c[^4]\n\n[^4]: ‸',
    ],
  ])('%s', (_name, input, id, expected) => {
    expect(apply(input, id)).toBe(expected);
  });

  it('bold pressed twice leaves the pair and the pending set', () => {
    let state = stateOf('wo‸rd');
    state = state.update(formatCommand(state, 'format.bold')!).state;
    expect(state.field(pendingFormatsField).has('bold')).toBe(true);
    state = state.update(formatCommand(state, 'format.bold')!).state;
    expect(marked(state)).toBe('wo****‸rd');
    expect(state.field(pendingFormatsField).has('bold')).toBe(false);
  });

  it('a selection-only move empties the pending set, a typed character keeps it', () => {
    let state = stateOf('a‸');
    state = state.update(formatCommand(state, 'format.bold')!).state;
    state = state.update({ changes: { from: 3, insert: 'x' }, selection: { anchor: 4 } }).state;
    expect(state.field(pendingFormatsField).has('bold')).toBe(true);
    state = state.update({ selection: { anchor: 0 } }).state;
    expect(state.field(pendingFormatsField).size).toBe(0);
  });

  it.each([
    ['heading', { from: 1, to: 3, text: '/h' }, 'a/hb', 'format.heading-2', '## a‸b'],
    ['bold', { from: 0, to: 2, text: '/b' }, '/b', 'format.bold', '**‸**'],
    ['code block', { from: 0, to: 3, text: '/co' }, '/co', 'insert.code-block', '```\n‸\n```'],
    ['footnote', { from: 0, to: 2, text: '/f' }, '/f', 'insert.footnote', '[^1]\n\n[^1]: ‸'],
    ['link', { from: 0, to: 2, text: '/l' }, '/l', 'insert.link', '[Link text](https://‸)'],
  ])('slash %s', (_name, slash, doc, id, expected) => {
    const state = EditorState.create({ doc, extensions: [pendingFormatsField, markdown()] });
    const change = formatCommand(state, id, slash);
    expect(marked(state.update(change!).state)).toBe(expected);
  });

  it('refuses a slash range whose text moved', () => {
    const state = EditorState.create({ doc: 'x/b', extensions: [pendingFormatsField] });
    expect(formatCommand(state, 'format.bold', { from: 0, to: 2, text: '/b' })).toBeNull();
  });
});

describe('pair keys', () => {
  it.each([
    ['no pair between two closed spans', '**a** b **c**', 7, '**', null],
    ['inside a bold span', '**ab**', 3, '**', { open: 0, close: 4 }],
    ['single stars next to others are passed over', '**a**', 2, '*', null],
  ])('%s', (_name, text, caret, marker, expected) => {
    expect(findPairAround(text, caret, marker)).toEqual(expected);
  });

  it('Enter in an empty bold pair removes it and breaks the line', () => {
    const state = stateOf('ab**‸**');
    expect(marked(state.update(enterInInlinePair(state)!).state)).toBe('ab\n‸');
  });

  it('Enter in a bold span splits it over two lines', () => {
    const state = stateOf('**ab‸cd**');
    const next = state.update(enterInInlinePair(state)!).state;
    expect(marked(next)).toBe('**ab**\n**‸cd**');
    expect([...next.field(pendingFormatsField)]).toEqual(['bold']);
  });

  it('Backspace between two markers deletes both', () => {
    const state = stateOf('x==‸==');
    expect(marked(state.update(backspaceInEmptyPair(state)!).state)).toBe('x‸');
  });

  it.each([
    ['a quote line continues', '> a‸', '> a\n> ‸'],
    ['an empty last quote line ends the quote after a blank line', '> a\n> ‸', '> a\n\n‸'],
    ['a lone empty quote line is emptied', 'x\n\n> ‸', 'x\n\n‸'],
    ['an empty quote line inside a quote leaves it', '> a\n>‸\n> b', '> a\n> b\n‸'],
    [
      'a toggle header moves into placeholder content and clears it',
      '> [!toggle] T‸\n> Content here',
      '> [!toggle] T\n> ‸',
    ],
    ['a lone toggle header adds a content line', '> [!toggle] T‸', '> [!toggle] T\n> ‸'],
  ])('%s', (_name, input, expected) => {
    const state = stateOf(input);
    expect(marked(state.update(enterInQuote(state)!).state)).toBe(expected);
  });
});

describe('Enter on an empty quote line', () => {
  it.each([
    ['ends a callout', '> [!note] Title\n> ‸', '> [!note] Title\n\n‸'],
    ['ends a callout followed by text', '> [!tip] T\n> body\n>‸\n\nNext', '> [!tip] T\n> body\n\n‸\n\nNext'],
    ['ends a toggle', '> [!toggle] T\n> details\n> ‸', '> [!toggle] T\n> details\n\n‸'],
    ['ends a plain quote', 'intro\n> a\n> ‸', 'intro\n> a\n\n‸'],
    ['ends a nested quote line', '> a\n> > ‸', '> a\n\n‸'],
  ])('%s', (_name, input, expected) => {
    const state = stateOf(input);
    expect(marked(state.update(endQuoteOnEmptyLine(state)!).state)).toBe(expected);
  });

  it.each([
    ['a quote line with text', '> [!note] Title‸'],
    ['an empty line with more of the quote below', '> a\n> ‸\n> b'],
    ['a caret before the marker', '> a\n‸> '],
    ['a plain empty line', '> a\n‸'],
    ['a selection', '> a\n«> »'],
  ])('leaves %s to the other keys', (_name, input) => {
    expect(endQuoteOnEmptyLine(stateOf(input))).toBeNull();
  });
});

describe('formatting state', () => {
  it.each([
    ['caret inside bold', '**a‸b**', 'format.bold', true],
    ['selection partly bold', '«**a** b»', 'format.bold', 'mixed'],
    ['selection all bold', '**«ab»**', 'format.bold', true],
    ['checklist wins over bullets', '- [ ] a‸', 'insert.bullets', false],
    ['checklist line', '- [ ] a‸', 'insert.checklist', true],
    ['highlight', '==a‸b==', 'format.highlight', true],
  ])('%s', (_name, input, id, expected) => {
    expect(computeFormattingState(stateOf(input), false).active[id]).toBe(expected);
  });

  it('reports headings per line and availability', () => {
    expect(computeFormattingState(stateOf('## a‸'), true).heading).toBe(2);
    const mixed = computeFormattingState(stateOf('«# a\nb»'), true);
    expect(mixed.heading).toBe('mixed');
    expect(mixed.available).toEqual({ 'edit.copy': true, 'edit.cut': true, 'insert.table': true });
    expect(computeFormattingState(stateOf('a‸'), false).available['edit.copy']).toBe(false);
  });
});
