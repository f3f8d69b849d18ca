/**
 * The live preview: Markdown stays plain text underneath while its markup characters are hidden
 * and the text they mark is styled; task items, dividers, quotes, callouts and collapsible
 * sections (toggles) are drawn in place. Hidden markup is atomic, so the caret steps over it.
 *
 * Decorations are built only for the lines in view (plus the few lines a quote group needs for
 * context), so the cost of an update follows the height of the window, not the length of the page.
 * A failed build keeps the previous decorations.
 */
import { syntaxTree } from '@codemirror/language';
import {
  type EditorState,
  type Extension,
  MapMode,
  type Range,
  StateEffect,
  StateField,
} from '@codemirror/state';
import {
  Decoration,
  type DecorationSet,
  EditorView,
  ViewPlugin,
  type ViewUpdate,
  WidgetType,
} from '@codemirror/view';
import {
  BookOpen,
  ChevronRight,
  CircleAlert,
  createElement,
  Info,
  Lightbulb,
  Star,
  TriangleAlert,
  type IconNode,
} from 'lucide';

import { type InlineFormat, pendingFormatsField } from '../formatting';

// ---------------------------------------------------------------------------------------------
// Toggle state

/** Flips the collapsed flag of the toggle whose header is on the given line (1-based). */
export const flipToggle = StateEffect.define<number>();

/** Line number of a toggle header → collapsed; absent means expanded. */
export const toggleState = StateField.define<ReadonlyMap<number, boolean>>({
  create: () => new Map(),
  update(value, tr) {
    let next = value;
    if (tr.docChanged && value.size > 0) {
      const moved = new Map<number, boolean>();
      for (const [line, collapsed] of value) {
        if (line > tr.startState.doc.lines) continue;
        const pos = tr.changes.mapPos(tr.startState.doc.line(line).from, 1, MapMode.TrackDel);
        if (pos === null) continue;
        moved.set(tr.state.doc.lineAt(pos).number, collapsed);
      }
      next = moved;
    }
    for (const effect of tr.effects) {
      if (!effect.is(flipToggle)) continue;
      const flipped = new Map(next);
      if (flipped.get(effect.value)) flipped.delete(effect.value);
      else flipped.set(effect.value, true);
      next = flipped;
    }
    return next;
  },
});

// ---------------------------------------------------------------------------------------------
// Widgets

export const CALLOUT_ICONS: Record<string, { icon: IconNode; color: string }> = {
  note: { icon: Info, color: '#3b82f6' },
  warning: { icon: TriangleAlert, color: '#f59e0b' },
  caution: { icon: CircleAlert, color: '#ef4444' },
  tip: { icon: Lightbulb, color: '#10b981' },
  important: { icon: Star, color: '#8B5CF6' },
  example: { icon: BookOpen, color: '#6b7280' },
  toggle: { icon: ChevronRight, color: '#8b949e' },
};

function icon(node: IconNode, color: string, size = 14): SVGElement {
  const svg = createElement(node, { width: size, height: size, stroke: color });
  svg.setAttribute('aria-hidden', 'true');
  return svg;
}

class CalloutIcon extends WidgetType {
  constructor(readonly type: string) {
    super();
  }
  override eq(other: CalloutIcon): boolean {
    return other.type === this.type;
  }
  toDOM(): HTMLElement {
    const span = document.createElement('span');
    span.className = 'cm-callout-emoji';
    const entry = CALLOUT_ICONS[this.type] ?? CALLOUT_ICONS.note!;
    span.append(icon(entry.icon, entry.color));
    return span;
  }
}

class ToggleArrow extends WidgetType {
  constructor(
    readonly line: number,
    readonly collapsed: boolean,
  ) {
    super();
  }
  override eq(other: ToggleArrow): boolean {
    return other.line === this.line && other.collapsed === this.collapsed;
  }
  toDOM(view: EditorView): HTMLElement {
    const span = document.createElement('span');
    span.className = `cm-toggle-arrow ${this.collapsed ? 'collapsed' : 'expanded'}`;
    span.setAttribute('role', 'button');
    span.setAttribute('aria-label', this.collapsed ? 'Expand toggle' : 'Collapse toggle');
    span.append(icon(ChevronRight, 'currentColor', 11));
    span.addEventListener('mousedown', (event) => {
      event.preventDefault();
      event.stopPropagation();
      view.dispatch({ effects: flipToggle.of(view.state.doc.lineAt(view.posAtDOM(span)).number) });
    });
    return span;
  }
  override ignoreEvent(): boolean {
    return true;
  }
}

const TASK_RE = /^(\s*)[-*] \[( |x)\] /;

class TaskBox extends WidgetType {
  constructor(readonly checked: boolean) {
    super();
  }
  override eq(other: TaskBox): boolean {
    return other.checked === this.checked;
  }
  toDOM(view: EditorView): HTMLElement {
    const box = document.createElement('span');
    box.className = `cm-task-checkbox${this.checked ? ' checked' : ''}`;
    box.setAttribute('role', 'checkbox');
    box.setAttribute('aria-checked', String(this.checked));
    box.addEventListener('mousedown', (event) => {
      event.preventDefault();
      if (view.state.readOnly) return;
      const line = view.state.doc.lineAt(view.posAtDOM(box));
      const match = TASK_RE.exec(line.text);
      if (!match) return;
      const at = line.from + match[1]!.length + 3;
      view.dispatch({
        changes: { from: at, to: at + 1, insert: match[2] === 'x' ? ' ' : 'x' },
        userEvent: 'input.task',
      });
    });
    return box;
  }
  override ignoreEvent(): boolean {
    return true;
  }
}

class Bullet extends WidgetType {
  override eq(): boolean {
    return true;
  }
  toDOM(): HTMLElement {
    const bullet = document.createElement('span');
    bullet.className = 'cm-list-bullet';
    bullet.setAttribute('aria-hidden', 'true');
    bullet.textContent = '•';
    return bullet;
  }
}

class Divider extends WidgetType {
  override eq(): boolean {
    return true;
  }
  toDOM(): HTMLElement {
    const rule = document.createElement('div');
    rule.className = 'cm-divider-widget';
    rule.setAttribute('role', 'separator');
    return rule;
  }
}

const hidden = Decoration.replace({});
const mark = (cls: string) => Decoration.mark({ class: cls });
const lineClass = (cls: string) => Decoration.line({ class: cls });

// ---------------------------------------------------------------------------------------------
// Building

interface Built {
  decorations: DecorationSet;
  atomic: DecorationSet;
}

interface Collector {
  lines: Array<Range<Decoration>>;
  ranges: Array<Range<Decoration>>;
}

function revealed(
  state: EditorState,
  pending: ReadonlySet<InlineFormat>,
  format: InlineFormat,
  from: number,
  to: number,
): boolean {
  if (pending.has(format)) return false;
  return state.selection.ranges.some((r) => !r.empty && r.from <= from && r.to >= to);
}

const INLINE_NODES: Record<string, { format: InlineFormat; marker: number; min: number; cls: string }> = {
  StrongEmphasis: { format: 'bold', marker: 2, min: 5, cls: 'cm-render-bold' },
  Emphasis: { format: 'italic', marker: 1, min: 3, cls: 'cm-render-italic' },
  Strikethrough: { format: 'strikethrough', marker: 2, min: 5, cls: 'cm-render-strike' },
  InlineCode: { format: 'code', marker: 1, min: 3, cls: 'cm-render-code' },
};

function inlineSyntax(
  state: EditorState,
  from: number,
  to: number,
  pending: ReadonlySet<InlineFormat>,
  out: Collector,
): void {
  syntaxTree(state).iterate({
    from,
    to,
    enter(node) {
      if (node.name === 'FencedCode' || node.name === 'CodeBlock' || node.name === 'Table') return false;
      const heading = /^ATXHeading([1-6])$/.exec(node.name);
      if (heading) {
        const markNode = node.node.firstChild;
        if (markNode && markNode.name === 'HeaderMark') {
          let textStart = markNode.to;
          if (state.sliceDoc(textStart, textStart + 1) === ' ') textStart++;
          out.ranges.push(hidden.range(markNode.from, textStart));
          if (textStart < node.to)
            out.ranges.push(mark(`cm-render-h${heading[1]}`).range(textStart, node.to));
        }
        return undefined;
      }
      if (node.name === 'ListMark') {
        bulletMark(state, node.from, node.to, out);
        return undefined;
      }
      const inline = INLINE_NODES[node.name];
      if (!inline) return undefined;
      const length = node.to - node.from;
      if (length < inline.min || revealed(state, pending, inline.format, node.from, node.to))
        return undefined;
      const m = inline.marker;
      out.ranges.push(
        hidden.range(node.from, node.from + m),
        mark(inline.cls).range(node.from + m, node.to - m),
        hidden.range(node.to - m, node.to),
      );
      return undefined;
    },
  });
}

/**
 * A bullet list's marker drawn as a bullet, except while the caret stands right after it (just
 * typed) or a selection covers it. Numbers of ordered lists stay text; task items get their box.
 */
function bulletMark(state: EditorState, from: number, to: number, out: Collector): void {
  if (to - from !== 1 || !'-*+'.includes(state.sliceDoc(from, to))) return;
  const line = state.doc.lineAt(from);
  if (TASK_RE.test(line.text)) return;
  if (
    state.selection.ranges.some((r) => (r.empty ? r.head > from && r.head <= to : r.from < to && r.to > from))
  )
    return;
  out.ranges.push(Decoration.replace({ widget: new Bullet() }).range(from, to));
}

const HIGHLIGHT_RE = /==([^=\n]+?)==/g;
const COMMENT_RE = /%%([^%\n]*?)%%/g;
const WIKILINK_RE = /\[\[[^\]|\n]+(?:\|[^\]\n]*)?\]\]/g;

function linePatterns(
  state: EditorState,
  lineFrom: number,
  text: string,
  pending: ReadonlySet<InlineFormat>,
  out: Collector,
): void {
  for (const match of text.matchAll(HIGHLIGHT_RE)) {
    const from = lineFrom + match.index;
    const to = from + match[0].length;
    if (revealed(state, pending, 'highlight', from, to)) continue;
    out.ranges.push(
      hidden.range(from, from + 2),
      mark('cm-render-highlight').range(from + 2, to - 2),
      hidden.range(to - 2, to),
    );
  }
  for (const match of text.matchAll(COMMENT_RE)) {
    const from = lineFrom + match.index;
    const to = from + match[0].length;
    if (revealed(state, pending, 'comment', from, to))
      out.ranges.push(mark('cm-render-comment').range(from, to));
    else out.ranges.push(hidden.range(from, to));
  }
  for (const match of text.matchAll(WIKILINK_RE)) {
    const from = lineFrom + match.index;
    const to = from + match[0].length;
    out.ranges.push(
      hidden.range(from, from + 2),
      mark('cm-render-wikilink').range(from + 2, to - 2),
      hidden.range(to - 2, to),
    );
  }
}

const PAIR_MARKERS: Record<InlineFormat, string> = {
  bold: '**',
  strikethrough: '~~',
  highlight: '==',
  comment: '%%',
  italic: '*',
  code: '`',
};

function emptyPendingPairs(state: EditorState, pending: ReadonlySet<InlineFormat>, out: Collector): void {
  const range = state.selection.main;
  if (!range.empty || pending.size === 0) return;
  const pos = range.head;
  for (const format of pending) {
    const marker = PAIR_MARKERS[format];
    const m = marker.length;
    if (state.sliceDoc(pos - m, pos) !== marker || state.sliceDoc(pos, pos + m) !== marker) continue;
    if (
      marker === '*' &&
      (state.sliceDoc(pos - 2, pos - 1) === '*' || state.sliceDoc(pos + 1, pos + 2) === '*')
    )
      continue;
    out.ranges.push(hidden.range(pos - m, pos), hidden.range(pos, pos + m));
  }
}

/** How far the quote pass looks beyond the lines in view for the start or end of a group. */
const GROUP_CONTEXT_LINES = 400;

const DIVIDER_RE = /^(?:-{3,}|\*{3,}|_{3,})$/;
const CALLOUT_HEAD_RE = /^>\s*\[!(\w+)\]/;
const QUOTE_PREFIX_RE = /^>\s*/;

/** The callout type of a header word: lower-cased, "info" as note, the collapsible words as toggle. */
export function calloutType(word: string): string {
  const type = word.toLowerCase();
  if (type === 'info') return 'note';
  if (type === 'collapsible' || type === 'dropdown') return 'toggle';
  return type;
}

interface Group {
  type: string | null;
  lines: number[];
}

const LEAF_BLOCKS =
  /^(?:Paragraph|ATXHeading\d|SetextHeading\d|Table|HTMLBlock|CodeBlock|LinkReference|HorizontalRule)$/;

/** Code-block lines in [fromLine, toLine]: line number → its classes. */
function codeLines(state: EditorState, fromLine: number, toLine: number): Map<number, string> {
  const out = new Map<number, string>();
  const doc = state.doc;
  syntaxTree(state).iterate({
    from: doc.line(fromLine).from,
    to: doc.line(toLine).to,
    enter(node) {
      // Fenced code sits among blocks only: the inside of paragraphs and headings is skipped.
      if (LEAF_BLOCKS.test(node.name)) return false;
      if (node.name !== 'FencedCode') return undefined;
      const first = doc.lineAt(node.from);
      if (!first.text.trim().startsWith('```')) return false;
      const last = doc.lineAt(node.to);
      let marks = 0;
      for (let child = node.node.firstChild; child; child = child.nextSibling)
        if (child.name === 'CodeMark') marks++;
      const closed = marks >= 2 && last.number > first.number;
      for (let n = Math.max(first.number, fromLine); n <= Math.min(last.number, toLine); n++) {
        let cls = 'cm-codeblock-line';
        if (n === first.number) cls += ' cm-codeblock-first';
        else if (closed && n === last.number) cls += ' cm-codeblock-last';
        out.set(n, cls);
      }
      return false;
    },
  });
  return out;
}

function touchesSelection(state: EditorState, from: number, to: number): boolean {
  return state.selection.ranges.some(
    (r) =>
      (r.head >= from - 1 && r.head <= to + 1) ||
      (r.anchor >= from - 1 && r.anchor <= to + 1) ||
      (r.from < to && r.to > from),
  );
}

/**
 * Whether the selection is inside a header marker ("> [!note] "): while it is, the marker stays
 * text, so that typing it ("[!" and the type word, before the closing bracket the editor added)
 * goes where the caret is rather than past the icon that would replace it.
 */
function editingMarker(state: EditorState, from: number, to: number): boolean {
  return state.selection.ranges.some((r) =>
    r.empty ? r.head > from && r.head < to : r.from < to && r.to > from,
  );
}

function blockLines(state: EditorState, visibleFrom: number, visibleTo: number, out: Collector): void {
  const doc = state.doc;
  const firstVisible = doc.lineAt(visibleFrom).number;
  const lastVisible = doc.lineAt(visibleTo).number;
  const startLine = Math.max(1, firstVisible - GROUP_CONTEXT_LINES);
  const endLine = Math.min(doc.lines, lastVisible + GROUP_CONTEXT_LINES);
  const code = codeLines(state, startLine, endLine);
  const toggles = state.field(toggleState, false) ?? new Map<number, boolean>();

  // Which lines are neutral for quote grouping: code, dividers and task items.
  const neutral = (n: number, text: string) =>
    code.has(n) || DIVIDER_RE.test(text.trim()) || TASK_RE.test(text);

  // Walk back to where the group holding the first visible line begins.
  let scanFrom = firstVisible;
  while (scanFrom > startLine) {
    const text = doc.line(scanFrom - 1).text;
    if (!text.startsWith('>') && !neutral(scanFrom - 1, text)) break;
    scanFrom--;
  }
  let scanTo = lastVisible;
  while (scanTo < endLine) {
    const text = doc.line(scanTo + 1).text;
    if (!text.startsWith('>') && !neutral(scanTo + 1, text)) break;
    scanTo++;
  }

  const groups: Group[] = [];
  let current: Group | null = null;
  for (let n = scanFrom; n <= scanTo; n++) {
    const line = doc.line(n);
    const visible = n >= firstVisible && n <= lastVisible;
    const codeClass = code.get(n);
    if (codeClass) {
      if (visible) out.lines.push(lineClass(codeClass).range(line.from));
      continue;
    }
    const trimmed = line.text.trim();
    if (DIVIDER_RE.test(trimmed)) {
      if (visible && !touchesSelection(state, line.from, line.to))
        out.ranges.push(Decoration.replace({ widget: new Divider() }).range(line.from, line.to));
      continue;
    }
    const task = TASK_RE.exec(line.text);
    if (task) {
      if (visible) {
        const done = task[2] === 'x';
        const at = line.from + task[1]!.length;
        out.lines.push(lineClass(done ? 'cm-task-line cm-task-done' : 'cm-task-line').range(line.from));
        out.ranges.push(Decoration.replace({ widget: new TaskBox(done) }).range(at, at + 6));
      }
      continue;
    }
    if (!line.text.startsWith('>')) {
      current = null;
      continue;
    }
    const head = CALLOUT_HEAD_RE.exec(line.text);
    if (head || !current) {
      current = { type: head ? calloutType(head[1]!) : null, lines: [] };
      groups.push(current);
    }
    current.lines.push(n);
  }

  for (const group of groups) {
    const count = group.lines.length;
    group.lines.forEach((n, index) => {
      if (n < firstVisible || n > lastVisible) return;
      const line = doc.line(n);
      const prefix = QUOTE_PREFIX_RE.exec(line.text)![0].length;
      const position =
        count === 1 ? 'single' : index === 0 ? 'first' : index === count - 1 ? 'last' : 'middle';
      if (group.type === 'toggle') {
        const headerLine = group.lines[0]!;
        const collapsed = !!toggles.get(headerLine);
        if (index === 0) {
          out.lines.push(
            lineClass(
              `cm-toggle-header ${collapsed || count === 1 ? 'cm-toggle-collapsed-radius' : 'cm-toggle-expanded-radius'}`,
            ).range(line.from),
          );
          const marker = /^>\s*\[!(?:toggle|dropdown|collapsible)\]\s*/i.exec(line.text);
          const end = line.from + (marker ? marker[0].length : prefix);
          if (!editingMarker(state, line.from, end))
            out.ranges.push(
              Decoration.replace({ widget: new ToggleArrow(n, collapsed) }).range(line.from, end),
            );
          return;
        }
        const cls = collapsed
          ? 'cm-toggle-content cm-toggle-hidden'
          : index === count - 1
            ? 'cm-toggle-content cm-toggle-content-last'
            : 'cm-toggle-content';
        out.lines.push(lineClass(cls).range(line.from));
        if (prefix > 0) out.ranges.push(hidden.range(line.from, line.from + prefix));
        return;
      }
      if (group.type !== null) {
        out.lines.push(
          lineClass(`cm-callout-line cm-callout-${group.type} cm-callout-${position}`).range(line.from),
        );
        if (index === 0) {
          const marker = /^>\s*\[!\w+\]\s*/.exec(line.text)!;
          const end = line.from + marker[0].length;
          if (!editingMarker(state, line.from, end))
            out.ranges.push(
              Decoration.replace({ widget: new CalloutIcon(group.type) }).range(line.from, end),
            );
        } else if (prefix > 0) out.ranges.push(hidden.range(line.from, line.from + prefix));
        return;
      }
      const quoteClass =
        count === 1
          ? 'cm-quote-line cm-quote-single'
          : index === 0
            ? 'cm-quote-line cm-quote-first'
            : index === count - 1
              ? 'cm-quote-line cm-quote-last'
              : 'cm-quote-line';
      out.lines.push(lineClass(quoteClass).range(line.from));
      if (prefix > 0) out.ranges.push(hidden.range(line.from, line.from + prefix));
    });
  }
}

/** The decorations of the given document ranges (the lines in view). */
export function buildPreview(
  state: EditorState,
  visible: ReadonlyArray<{ from: number; to: number }>,
): Built {
  const out: Collector = { lines: [], ranges: [] };
  const pending = state.field(pendingFormatsField, false) ?? new Set<InlineFormat>();
  for (const { from, to } of visible) {
    inlineSyntax(state, from, to, pending, out);
    for (let pos = from; pos <= to;) {
      const line = state.doc.lineAt(pos);
      linePatterns(state, line.from, line.text, pending, out);
      pos = line.to + 1;
    }
    blockLines(state, from, to, out);
  }
  emptyPendingPairs(state, pending, out);

  // Marks may nest; of two hidden ranges or widgets that overlap, the first one wins.
  out.ranges.sort((a, b) => a.from - b.from || a.to - b.to);
  const kept: Array<Range<Decoration>> = [];
  const atomic: Array<Range<Decoration>> = [];
  let replacedTo = -1;
  const seenLines = new Set<string>();
  for (const range of out.ranges) {
    if (range.from === range.to) continue;
    if (range.value.point) {
      // A hidden range that begins inside an earlier one is dropped.
      if (range.from < replacedTo) continue;
      replacedTo = range.to;
      atomic.push(range);
    }
    kept.push(range);
  }
  const lines = out.lines.filter((range) => {
    const key = `${range.from}:${range.value.spec.class}`;
    if (seenLines.has(key)) return false;
    seenLines.add(key);
    return true;
  });
  return { decorations: Decoration.set([...lines, ...kept], true), atomic: Decoration.set(atomic, true) };
}

// ---------------------------------------------------------------------------------------------
// The extension

const previewPlugin = ViewPlugin.fromClass(
  class {
    decorations: DecorationSet;
    atomic: DecorationSet;
    constructor(view: EditorView) {
      const built = buildPreview(view.state, view.visibleRanges);
      this.decorations = built.decorations;
      this.atomic = built.atomic;
    }
    update(update: ViewUpdate) {
      const changed =
        update.docChanged ||
        update.selectionSet ||
        update.viewportChanged ||
        syntaxTree(update.state) !== syntaxTree(update.startState) ||
        update.state.field(toggleState, false) !== update.startState.field(toggleState, false) ||
        update.state.field(pendingFormatsField, false) !==
          update.startState.field(pendingFormatsField, false);
      if (!changed) return;
      try {
        const built = buildPreview(update.state, update.view.visibleRanges);
        this.decorations = built.decorations;
        this.atomic = built.atomic;
      } catch (error) {
        console.error('Live preview build error:', error);
        this.decorations = this.decorations.map(update.changes);
        this.atomic = this.atomic.map(update.changes);
      }
    }
  },
  { decorations: (plugin) => plugin.decorations },
);

/** The live preview bundle: toggle state, the decoration builder, atomic ranges and toggle clicks. */
export function livePreview(): Extension {
  return [
    toggleState,
    previewPlugin,
    EditorView.atomicRanges.of((view) => view.plugin(previewPlugin)?.atomic ?? Decoration.none),
    EditorView.domEventHandlers({
      click(event, view) {
        const target = event.target as HTMLElement | null;
        if (!target || target.closest('.cm-toggle-arrow')) return false;
        const line = target.closest('.cm-line.cm-toggle-header');
        if (!line) return false;
        view.dispatch({ effects: flipToggle.of(view.state.doc.lineAt(view.posAtDOM(line)).number) });
        return true;
      },
    }),
  ];
}
