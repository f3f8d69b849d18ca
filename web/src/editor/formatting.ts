/**
 * The Markdown formatting commands as pure state transformations: each takes an editor state (and
 * for slash use the typed "/" text's range) and returns the transaction to dispatch, or null when
 * the command does not act. The editor's command runner dispatches them; the key bindings use the
 * inline toggle and the pair helpers. Also the formatting state of the selection for the toolbar.
 */
import { redoDepth, undoDepth } from '@codemirror/commands';
import { ensureSyntaxTree, syntaxTree } from '@codemirror/language';
import {
  EditorSelection,
  EditorState,
  StateEffect,
  StateField,
  type TransactionSpec,
  Transaction,
} from '@codemirror/state';

import type { SlashInfo } from '../commands/registry';

export type InlineFormat = 'bold' | 'strikethrough' | 'highlight' | 'comment' | 'italic' | 'code';

/** Inline markers in the order in which they are tried. */
export const INLINE_MARKERS: ReadonlyArray<{ name: InlineFormat; marker: string }> = [
  { name: 'bold', marker: '**' },
  { name: 'strikethrough', marker: '~~' },
  { name: 'highlight', marker: '==' },
  { name: 'comment', marker: '%%' },
  { name: 'italic', marker: '*' },
  { name: 'code', marker: '`' },
];

/** Replaces the pending set. */
export const setPendingFormats = StateEffect.define<ReadonlySet<InlineFormat>>();
/** Empties the pending set. */
export const clearPendingFormats = StateEffect.define<null>();

const EMPTY_SET: ReadonlySet<InlineFormat> = new Set();

/**
 * The inline formats whose empty marker pair was just inserted at the caret and not yet left.
 * A transaction that only moves the selection empties a non-empty set.
 */
export const pendingFormatsField = StateField.define<ReadonlySet<InlineFormat>>({
  create: () => EMPTY_SET,
  update(value, tr) {
    let next = value;
    let explicit = false;
    for (const effect of tr.effects) {
      if (effect.is(setPendingFormats)) {
        next = effect.value;
        explicit = true;
      } else if (effect.is(clearPendingFormats)) {
        next = EMPTY_SET;
        explicit = true;
      }
    }
    if (!explicit && next.size > 0 && tr.selection && !tr.docChanged) return EMPTY_SET;
    return next;
  },
});

function pendingOf(state: EditorState): ReadonlySet<InlineFormat> {
  return state.field(pendingFormatsField, false) ?? EMPTY_SET;
}

function treeOf(state: EditorState): Tree {
  return ensureSyntaxTree(state, state.doc.length, 50) ?? syntaxTree(state);
}

type Tree = ReturnType<typeof syntaxTree>;
type SyntaxNode = ReturnType<Tree['resolveInner']>;

const COMMAND_EVENT = 'input.command';

/** Offsets of `marker` in `text`; for "*", occurrences next to another "*" are passed over. */
function isLoneStarAt(text: string, index: number, marker: string): boolean {
  if (marker !== '*') return true;
  return text[index - 1] !== '*' && text[index + marker.length] !== '*';
}

function lastBefore(text: string, marker: string, caret: number): number {
  for (let i = caret - marker.length; i >= 0; i--) {
    if (text.startsWith(marker, i) && isLoneStarAt(text, i, marker)) return i;
  }
  return -1;
}

function firstFrom(text: string, marker: string, start: number): number {
  for (let i = start; i + marker.length <= text.length; i++) {
    if (text.startsWith(marker, i) && isLoneStarAt(text, i, marker)) return i;
  }
  return -1;
}

/**
 * The pair of `marker` around `caret` within one line of text: the opening marker before the
 * caret and the closing one at or after it. The marker before the caret must open a pair (an odd
 * number of non-overlapping markers up to it), so a caret between two closed spans finds none.
 */
export function findPairAround(
  text: string,
  caret: number,
  marker: string,
): { open: number; close: number } | null {
  const open = lastBefore(text, marker, caret);
  if (open < 0) return null;
  let count = 0;
  for (let i = 0; i <= open;) {
    const at = firstFrom(text, marker, i);
    if (at < 0 || at > open) break;
    count++;
    i = at + marker.length;
  }
  if (count % 2 === 0) return null;
  const close = firstFrom(text, marker, Math.max(caret, open + marker.length));
  if (close < 0) return null;
  return { open, close };
}

function nodeAncestors(tree: Tree, pos: number, side: -1 | 0 | 1 = 1): SyntaxNode[] {
  const out: SyntaxNode[] = [];
  for (let node: SyntaxNode | null = tree.resolveInner(pos, side); node; node = node.parent) out.push(node);
  return out;
}

const CODE_NODES = new Set(['InlineCode', 'FencedCode', 'CodeBlock', 'CodeText']);

function insideCode(tree: Tree, pos: number): boolean {
  return (
    nodeAncestors(tree, pos, 1).some((n) => CODE_NODES.has(n.name)) &&
    nodeAncestors(tree, pos, -1).some((n) => CODE_NODES.has(n.name))
  );
}

/** The inline format toggle of `marker`; null when nothing changes. */
export function toggleInline(state: EditorState, marker: string, name: InlineFormat): TransactionSpec | null {
  const range = state.selection.main;
  const pending = pendingOf(state);
  const m = marker.length;
  if (!range.empty) {
    const text = state.sliceDoc(range.from, range.to);
    if (text.length >= 2 * m && text.startsWith(marker) && text.endsWith(marker)) {
      const inner = text.slice(m, text.length - m);
      return {
        changes: { from: range.from, to: range.to, insert: inner },
        selection: EditorSelection.single(range.from, range.from + inner.length),
        userEvent: COMMAND_EVENT,
      };
    }
    const before = state.sliceDoc(range.from - m, range.from);
    const after = state.sliceDoc(range.to, range.to + m);
    if (
      range.from >= m &&
      before === marker &&
      after === marker &&
      (marker !== '*' || insideSingleStarEmphasis(state, range.from, range.to))
    ) {
      return {
        changes: [
          { from: range.from - m, to: range.from },
          { from: range.to, to: range.to + m },
        ],
        selection: EditorSelection.single(range.from - m, range.to - m),
        userEvent: COMMAND_EVENT,
      };
    }
    return {
      changes: [
        { from: range.from, insert: marker },
        { from: range.to, insert: marker },
      ],
      selection: EditorSelection.single(range.from + m, range.to + m),
      userEvent: COMMAND_EVENT,
    };
  }
  const line = state.doc.lineAt(range.head);
  const pair = findPairAround(line.text, range.head - line.from, marker);
  if (pair) {
    const next = new Set(pending);
    next.delete(name);
    return {
      selection: EditorSelection.cursor(line.from + pair.close + m),
      effects: setPendingFormats.of(next),
    };
  }
  const next = new Set(pending);
  next.add(name);
  return {
    changes: { from: range.head, insert: marker + marker },
    selection: EditorSelection.cursor(range.head + m),
    effects: setPendingFormats.of(next),
    userEvent: COMMAND_EVENT,
  };
}

/** True when [from, to) lies inside an emphasis with single "*" marks and only "*" between. */
function insideSingleStarEmphasis(state: EditorState, from: number, to: number): boolean {
  const tree = treeOf(state);
  for (const node of nodeAncestors(tree, from, 1)) {
    if (node.name !== 'Emphasis' || node.to < to) continue;
    const first = node.firstChild;
    const last = node.lastChild;
    if (!first || !last || first.name !== 'EmphasisMark' || last.name !== 'EmphasisMark') return false;
    if (first.to - first.from !== 1 || last.to - last.from !== 1) return false;
    const between = state.sliceDoc(first.to, from) + state.sliceDoc(to, last.from);
    return /^\**$/.test(between);
  }
  return false;
}

/** Enter inside an inline marker pair: closes the format before the break and reopens it after. */
export function enterInInlinePair(state: EditorState): TransactionSpec | null {
  const range = state.selection.main;
  if (!range.empty) return null;
  const line = state.doc.lineAt(range.head);
  const caret = range.head - line.from;
  for (const { name, marker } of INLINE_MARKERS) {
    const pair = findPairAround(line.text, caret, marker);
    if (!pair) continue;
    const inside = line.text.slice(pair.open + marker.length, pair.close);
    if (inside.trim() === '') {
      const from = line.from + pair.open;
      return {
        changes: { from, to: line.from + pair.close + marker.length, insert: '\n' },
        selection: EditorSelection.cursor(from + 1),
        effects: clearPendingFormats.of(null),
        scrollIntoView: true,
        userEvent: 'input',
      };
    }
    const insert = `${marker}\n${marker}`;
    return {
      changes: { from: range.head, insert },
      selection: EditorSelection.cursor(range.head + insert.length),
      effects: setPendingFormats.of(new Set([name])),
      scrollIntoView: true,
      userEvent: 'input',
    };
  }
  return null;
}

/** Backspace directly between two identical markers deletes both. */
export function backspaceInEmptyPair(state: EditorState): TransactionSpec | null {
  const range = state.selection.main;
  if (!range.empty) return null;
  const pos = range.head;
  for (const { marker } of INLINE_MARKERS) {
    const m = marker.length;
    if (state.sliceDoc(pos - m, pos) !== marker || state.sliceDoc(pos, pos + m) !== marker) continue;
    if (
      marker === '*' &&
      (state.sliceDoc(pos - 2, pos - 1) === '*' || state.sliceDoc(pos + 1, pos + 2) === '*')
    )
      continue;
    return {
      changes: { from: pos - m, to: pos + m },
      selection: EditorSelection.cursor(pos - m),
      effects: clearPendingFormats.of(null),
      userEvent: 'delete',
    };
  }
  return null;
}

const TOGGLE_HEADER = /^>\s*\[!toggle\]/i;

const EMPTY_QUOTE_LINE = /^>[>\s]*$/;

/**
 * Enter at the end of an empty line that closes a quote, callout or toggle ends it, as Enter on an
 * empty last list item ends a list. Bound ahead of the Markdown keymap, which would add another
 * ">" line. Null anywhere else, including on an empty line with more of the quote below it.
 */
export function endQuoteOnEmptyLine(state: EditorState): TransactionSpec | null {
  const range = state.selection.main;
  if (!range.empty) return null;
  const line = state.doc.lineAt(range.head);
  if (range.head !== line.to || !EMPTY_QUOTE_LINE.test(line.text)) return null;
  if (line.number < state.doc.lines && state.doc.line(line.number + 1).text.startsWith('>')) return null;
  return enterInQuote(state);
}

/** Enter in quotes, callouts and toggles. */
export function enterInQuote(state: EditorState): TransactionSpec | null {
  const range = state.selection.main;
  if (!range.empty) return null;
  const line = state.doc.lineAt(range.head);
  if (!line.text.startsWith('>')) return null;
  if (TOGGLE_HEADER.test(line.text)) {
    if (line.number < state.doc.lines) {
      const next = state.doc.line(line.number + 1);
      if (next.text.startsWith('>')) {
        const contentStart = next.from + (next.text.startsWith('> ') ? 2 : 1);
        const content = state.sliceDoc(contentStart, next.to);
        if (content.trim() === 'Content here') {
          return {
            changes: { from: contentStart, to: next.to },
            selection: EditorSelection.cursor(contentStart),
            userEvent: 'input',
          };
        }
        return { selection: EditorSelection.cursor(contentStart) };
      }
    }
    return {
      changes: { from: line.to, insert: '\n> ' },
      selection: EditorSelection.cursor(line.to + 3),
      userEvent: 'input',
    };
  }
  if (EMPTY_QUOTE_LINE.test(line.text)) {
    let last = line.number;
    while (last < state.doc.lines && state.doc.line(last + 1).text.startsWith('>')) last++;
    if (last > line.number) {
      const end = state.doc.line(last);
      const removeTo = Math.min(line.to + 1, state.doc.length);
      const endAfterRemoval = end.to - (removeTo - line.from);
      return {
        changes: [
          { from: line.from, to: removeTo },
          { from: end.to, insert: '\n' },
        ],
        selection: EditorSelection.cursor(endAfterRemoval + 1),
        userEvent: 'input',
      };
    }
    // Under a quote line a blank line parts the quote from what comes next: text typed straight
    // under it would continue that quote's paragraph.
    const gap = line.number > 1 && state.doc.line(line.number - 1).text.startsWith('>') ? '\n' : '';
    return {
      changes: { from: line.from, to: line.to, insert: gap },
      selection: EditorSelection.cursor(line.from + gap.length),
      userEvent: 'input',
    };
  }
  return {
    changes: { from: range.head, insert: '\n> ' },
    selection: EditorSelection.cursor(range.head + 3),
    scrollIntoView: true,
    userEvent: 'input',
  };
}

/** Replaces [from, to) by `text` with the caret `back` characters before its end. */
function replaceSpec(from: number, to: number, text: string, back = 0): TransactionSpec {
  return {
    changes: { from, to, insert: text },
    selection: EditorSelection.cursor(from + text.length - back),
    userEvent: COMMAND_EVENT,
    scrollIntoView: true,
  };
}

/** The line numbers covered by a range; a range ending just after a line break skips that line. */
function selectedLines(state: EditorState, from: number, to: number): number[] {
  const first = state.doc.lineAt(from).number;
  let lastLine = state.doc.lineAt(to);
  if (to > from && lastLine.from === to && lastLine.number > first)
    lastLine = state.doc.line(lastLine.number - 1);
  const out: number[] = [];
  for (let n = first; n <= lastLine.number; n++) out.push(n);
  return out;
}

type ListKind = 'quote' | 'bullets' | 'numbering' | 'checklist';

const CHECK_RE = /^(\s*)[-+*][ \t]+\[[ xX]\](?=[ \t]|$)[ \t]?/;
const BULLET_RE = /^(\s*)[-+*](?:[ \t]+|$)/;
const NUMBER_RE = /^(\s*)\d+[.)](?:[ \t]+|$)/;
const QUOTE_RE = /^(\s*)>[ \t]?/;
const ANY_MARKER_RE = /^(\s*)(?:>[ \t]?|(?:[-+*]|\d+[.)])(?:[ \t]+\[[ xX]\](?=[ \t]|$))?[ \t]?)/;

function kindMatch(kind: ListKind, text: string): RegExpExecArray | null {
  switch (kind) {
    case 'quote':
      return QUOTE_RE.exec(text);
    case 'checklist':
      return CHECK_RE.exec(text);
    case 'bullets':
      return CHECK_RE.test(text) ? null : BULLET_RE.exec(text);
    case 'numbering':
      return NUMBER_RE.exec(text);
  }
}

function toggleLineKind(state: EditorState, kind: ListKind, from: number, to: number): TransactionSpec {
  const lines = selectedLines(state, from, to).map((n) => state.doc.line(n));
  const allHave = lines.every((line) => kindMatch(kind, line.text) !== null);
  const changes = lines.map((line, index) => {
    if (allHave) {
      const match = kindMatch(kind, line.text)!;
      return { from: line.from + match[1]!.length, to: line.from + match[0].length, insert: '' };
    }
    const existing = ANY_MARKER_RE.exec(line.text);
    const indent = existing ? existing[1]! : /^\s*/.exec(line.text)![0];
    const markerEnd = existing ? existing[0].length : indent.length;
    const prefix =
      kind === 'quote'
        ? '> '
        : kind === 'bullets'
          ? '- '
          : kind === 'numbering'
            ? `${index + 1}. `
            : '- [ ] ';
    return { from: line.from + indent.length, to: line.from + markerEnd, insert: prefix };
  });
  const changeSet = state.changes(changes);
  return { changes: changeSet, selection: state.selection.map(changeSet), userEvent: COMMAND_EVENT };
}

const HEADING_RUN_RE = /^#{1,6}[ \t]*/;

function setHeading(state: EditorState, level: number, from: number, to: number): TransactionSpec {
  const prefix = level === 0 ? '' : `${'#'.repeat(level)} `;
  const tree = treeOf(state);
  const lineNumbers = new Set(selectedLines(state, from, to));
  const underlines = new Set<number>();
  for (const n of [...lineNumbers]) {
    const line = state.doc.line(n);
    for (const node of nodeAncestors(tree, line.from + (/^\s*/.exec(line.text)?.[0].length ?? 0), 1)) {
      if (node.name !== 'SetextHeading1' && node.name !== 'SetextHeading2') continue;
      const firstLine = state.doc.lineAt(node.from).number;
      const lastLine = state.doc.lineAt(node.to).number;
      for (let k = firstLine; k < lastLine; k++) lineNumbers.add(k);
      underlines.add(lastLine);
    }
  }
  const changes: Array<{ from: number; to: number; insert: string }> = [];
  for (const n of [...lineNumbers].sort((a, b) => a - b)) {
    if (underlines.has(n)) continue;
    const line = state.doc.line(n);
    const run = HEADING_RUN_RE.exec(line.text);
    changes.push({ from: line.from, to: line.from + (run ? run[0].length : 0), insert: prefix });
  }
  for (const n of underlines) {
    const line = state.doc.line(n);
    changes.push({ from: line.from - 1, to: line.to, insert: '' });
  }
  const changeSet = state.changes(changes);
  return { changes: changeSet, selection: state.selection.map(changeSet), userEvent: COMMAND_EVENT };
}

function longestBacktickRun(text: string): number {
  let best = 0;
  for (const match of text.matchAll(/`+/g)) best = Math.max(best, match[0].length);
  return best;
}

export function nextFootnoteNumber(text: string): number {
  let highest = 0;
  for (const match of text.matchAll(/\[\^(\d+)\]/g)) highest = Math.max(highest, Number(match[1]));
  return highest + 1;
}

const INLINE_COMMANDS: Record<string, { marker: string; name: InlineFormat }> = {
  'format.bold': { marker: '**', name: 'bold' },
  'format.italic': { marker: '*', name: 'italic' },
  'format.strikethrough': { marker: '~~', name: 'strikethrough' },
  'format.highlight': { marker: '==', name: 'highlight' },
  'format.code': { marker: '`', name: 'code' },
};

const LIST_COMMANDS: Record<string, { kind: ListKind; slash: string }> = {
  'insert.quote': { kind: 'quote', slash: '> ' },
  'insert.bullets': { kind: 'bullets', slash: '- ' },
  'insert.numbering': { kind: 'numbering', slash: '1. ' },
  'insert.checklist': { kind: 'checklist', slash: '- [ ] ' },
};

/** True when the slash text still stands at its range. */
export function slashStillThere(state: EditorState, slash: SlashInfo): boolean {
  return slash.to <= state.doc.length && state.sliceDoc(slash.from, slash.to) === slash.text;
}

/**
 * The text change of a synchronous formatting or insertion command, or null when the id is not
 * one of them or the command does not act. With `slash`, the slash range is the range to change
 * and nothing counts as selected.
 */
export function formatCommand(state: EditorState, id: string, slash?: SlashInfo): TransactionSpec | null {
  if (slash && !slashStillThere(state, slash)) return null;
  const from = slash ? slash.from : state.selection.main.from;
  const to = slash ? slash.to : state.selection.main.to;
  const selected = slash ? '' : state.sliceDoc(from, to);
  const startsLine = state.doc.lineAt(from).from === from;
  const followedByBreak = state.sliceDoc(to, to + 1) === '\n';

  const inline = INLINE_COMMANDS[id];
  if (inline) {
    if (!slash) return toggleInline(state, inline.marker, inline.name);
    const change = replaceSpec(from, to, inline.marker + inline.marker, inline.marker.length);
    return { ...change, effects: setPendingFormats.of(new Set([...pendingOf(state), inline.name])) };
  }
  const heading = /^format\.(?:normal|heading-([1-6]))$/.exec(id);
  if (heading) {
    const level = heading[1] ? Number(heading[1]) : 0;
    if (!slash) return setHeading(state, level, from, to);
    const line = state.doc.lineAt(from);
    const before = state.sliceDoc(line.from, from).replace(HEADING_RUN_RE, '');
    const after = state.sliceDoc(to, line.to);
    const prefix = level === 0 ? '' : `${'#'.repeat(level)} `;
    return {
      changes: { from: line.from, to: line.to, insert: prefix + before + after },
      selection: EditorSelection.cursor(line.from + prefix.length + before.length),
      userEvent: COMMAND_EVENT,
    };
  }
  const list = LIST_COMMANDS[id];
  if (list) return slash ? replaceSpec(from, to, list.slash) : toggleLineKind(state, list.kind, from, to);
  switch (id) {
    case 'insert.link':
      return slash
        ? replaceSpec(from, to, '[Link text](https://)', 1)
        : replaceSpec(from, to, `[${selected || 'Link text'}](https://)`, 1);
    case 'insert.wikilink':
      return replaceSpec(from, to, `[[${selected}]]`, 2);
    case 'insert.code-block': {
      if (slash) return replaceSpec(from, to, '```\n\n```', 4);
      const fence = '`'.repeat(Math.max(3, longestBacktickRun(selected) + 1));
      const head = `${startsLine ? '' : '\n'}${fence}\n${selected}`;
      const text = `${head}\n${fence}${followedByBreak ? '' : '\n'}`;
      return replaceSpec(from, to, text, text.length - head.length);
    }
    case 'insert.callout':
    case 'insert.toggle': {
      const header = id === 'insert.callout' ? '> [!note]' : '> [!toggle] Section title';
      if (slash)
        return replaceSpec(
          from,
          to,
          id === 'insert.callout' ? '> [!note] ' : '> [!toggle] Section title\n> Add details here\n',
        );
      const lines = (selected || 'Add details here').split('\n').map((line) => `> ${line}`);
      return replaceSpec(
        from,
        to,
        `${startsLine ? '' : '\n'}${header}\n${lines.join('\n')}${followedByBreak ? '' : '\n'}`,
      );
    }
    case 'insert.divider':
      return slash ? replaceSpec(from, to, '\n---\n') : replaceSpec(to, to, '\n\n---\n');
    case 'insert.footnote': {
      const n = nextFootnoteNumber(state.doc.toString());
      if (slash) return replaceSpec(from, to, `[^${n}]\n\n[^${n}]: `);
      const end = state.doc.length;
      const noteText = `\n\n[^${n}]: `;
      const ref = `[^${n}]`;
      return {
        changes: [
          { from: to, insert: ref },
          { from: end, insert: noteText },
        ],
        selection: EditorSelection.cursor(end + ref.length + noteText.length),
        userEvent: COMMAND_EVENT,
        scrollIntoView: true,
      };
    }
  }
  return null;
}

/** A transaction that removes the slash text without recording it in the undo history. */
export function removeSlashSpec(slash: SlashInfo): TransactionSpec {
  return {
    changes: { from: slash.from, to: slash.to },
    selection: EditorSelection.cursor(slash.from),
    annotations: Transaction.addToHistory.of(false),
  };
}

export type Tristate = boolean | 'mixed';

export interface FormattingState {
  ready: boolean;
  undo: boolean;
  redo: boolean;
  heading: number | 'mixed';
  active: Record<string, Tristate>;
  available: Record<string, boolean>;
}

export const INITIAL_FORMATTING_STATE: FormattingState = {
  ready: false,
  undo: false,
  redo: false,
  heading: 0,
  active: {},
  available: {},
};

const SPAN_NODES: Record<string, string> = {
  StrongEmphasis: 'format.bold',
  Emphasis: 'format.italic',
  Strikethrough: 'format.strikethrough',
  InlineCode: 'format.code',
  BulletList: 'insert.bullets',
  OrderedList: 'insert.numbering',
  Blockquote: 'insert.quote',
  FencedCode: 'insert.code-block',
  CodeBlock: 'insert.code-block',
  Table: 'insert.table',
};

interface Span {
  from: number;
  to: number;
}

function coverage(spans: Span[], from: number, to: number): Tristate {
  if (from === to) return spans.some((s) => s.from < from && s.to > from);
  const overlapping = spans.filter((s) => s.from < to && s.to > from).sort((a, b) => a.from - b.from);
  if (overlapping.length === 0) return false;
  let cursor = from;
  for (const span of overlapping) {
    if (span.from > cursor) return 'mixed';
    cursor = Math.max(cursor, span.to);
  }
  return cursor < to ? 'mixed' : true;
}

const HEADING_NODE_RE = /^(?:ATXHeading|SetextHeading)([1-6])$/;

/** The formatting state of the main selection. */
export function computeFormattingState(state: EditorState, tablePickerPresent: boolean): FormattingState {
  const { from, to } = state.selection.main;
  const tree = syntaxTree(state);
  const spans: Record<string, Span[]> = {};
  const add = (id: string, span: Span) => (spans[id] ??= []).push(span);
  tree.iterate({
    from,
    to,
    enter(node) {
      const id = SPAN_NODES[node.name];
      if (id) add(id, { from: node.from, to: node.to });
    },
  });
  const lines = selectedLines(state, from, to).map((n) => state.doc.line(n));
  for (const line of lines) {
    for (const match of line.text.matchAll(/==[^=]+==/g)) {
      const start = line.from + match.index;
      if (!insideCode(tree, start)) add('format.highlight', { from: start, to: start + match[0].length });
    }
    if (
      /^\s*[-+*]\s+\[[ xX]\](?:\s|$)/.test(line.text) &&
      !insideCode(tree, line.from + (/^\s*/.exec(line.text)?.[0].length ?? 0))
    ) {
      add('insert.checklist', { from: Math.max(0, line.from - 1), to: line.to + 1 });
    }
  }
  const active: Record<string, Tristate> = {};
  for (const id of [...new Set(Object.values(SPAN_NODES)), 'format.highlight', 'insert.checklist']) {
    active[id] = coverage(spans[id] ?? [], from, to);
  }
  if (from === to) {
    const pending = pendingOf(state);
    const inCode = insideCode(tree, from);
    const pendingIds: Array<[InlineFormat, string]> = [
      ['bold', 'format.bold'],
      ['italic', 'format.italic'],
      ['strikethrough', 'format.strikethrough'],
      ['code', 'format.code'],
      ['highlight', 'format.highlight'],
    ];
    for (const [name, id] of pendingIds) {
      if (pending.has(name) && (!inCode || name === 'code')) active[id] = true;
    }
  }
  if (active['insert.checklist'] === true) active['insert.bullets'] = false;

  let heading: number | 'mixed' | null = null;
  for (const line of lines) {
    const pos = line.from + (/^\s*/.exec(line.text)?.[0].length ?? 0);
    let level = 0;
    for (const node of nodeAncestors(tree, pos, 1)) {
      const match = HEADING_NODE_RE.exec(node.name);
      if (match) {
        level = Number(match[1]);
        break;
      }
    }
    if (heading === null) heading = level;
    else if (heading !== level) heading = 'mixed';
  }
  return {
    ready: true,
    undo: undoDepth(state) > 0,
    redo: redoDepth(state) > 0,
    heading: heading ?? 0,
    active,
    available: { 'edit.copy': from !== to, 'edit.cut': from !== to, 'insert.table': tablePickerPresent },
  };
}
